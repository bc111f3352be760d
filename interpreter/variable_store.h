// The variable store: the numbered variables of a game, and the one decoder of variable
// numbers. Every operand of an event command is a signed 32-bit variable number whose decimal
// range selects a literal, a self variable of a map event or a common event, a numeric or string
// variable, a random number, a system variable or string, a character property or a database
// cell; reads and writes of all of them go through GetInt, SetInt, GetString and SetString.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class Database;
class SaveBuffer;
class SystemState;

// The ranges of variable numbers.
namespace variable_number {
inline constexpr int32_t kMapSelfFirst = 1000000;
inline constexpr int32_t kThisEventSelfFirst = 1100000;
inline constexpr int32_t kThisEventSelfLast = 1199999;
inline constexpr int32_t kMapSelfLast = 1499999;
inline constexpr int32_t kOldCommonSelfFirst = 1500000;
inline constexpr int32_t kOldCommonSelfLast = 1599999;
inline constexpr int32_t kThisCommonSelfFirst = 1600000;
inline constexpr int32_t kThisCommonSelfLast = 1699999;
inline constexpr int32_t kNumericFirst = 2000000;
inline constexpr int32_t kNumericLast = 2999999;
inline constexpr int32_t kNumericBankSize = 100000;
inline constexpr int32_t kStringFirst = 3000000;
inline constexpr int32_t kStringLast = 3999999;
inline constexpr int32_t kRandomFirst = 8000000;
inline constexpr int32_t kRandomLast = 8999999;
inline constexpr int32_t kSystemVariableFirst = 9000000;
inline constexpr int32_t kSystemVariableLast = 9099999;
inline constexpr int32_t kEventPropertyFirst = 9100000;
inline constexpr int32_t kEventPropertyLast = 9179999;
inline constexpr int32_t kPartyPropertyFirst = 9180000;
inline constexpr int32_t kPartyPropertyLast = 9189999;
inline constexpr int32_t kThisEventPropertyFirst = 9190000;
inline constexpr int32_t kThisEventPropertyLast = 9199999;
inline constexpr int32_t kSystemStringFirst = 9900000;
inline constexpr int32_t kSystemStringLast = 9999999;
inline constexpr int32_t kCommonSelfFirst = 15000000;
inline constexpr int32_t kCommonSelfLast = 15999999;
inline constexpr int32_t kUserDbFirst = 1000000000;
inline constexpr int32_t kVariableDbFirst = 1100000000;
inline constexpr int32_t kSystemDbFirst = 1300000000;
inline constexpr int32_t kDbRangeSize = 100000000;
}  // namespace variable_number

inline constexpr int kNumericBankCount = 10;
inline constexpr int kCommonSelfSlotCount = 100;
// Common self variables 5 to 9 are strings.
inline constexpr int kCommonSelfStringFirst = 5;
inline constexpr int kCommonSelfStringCount = 5;
// The System DB type that lists the normal variables; the spare banks follow it.
inline constexpr int32_t kVariableNameTypeFirst = 14;

class VariableStore {
 public:
  VariableStore();
  // A store with every container empty and no Reset: the global's state before start-up, which
  // must not read the common-event table or the databases while globals are being constructed.
  struct EmptyStoreTag {};
  explicit VariableStore(EmptyStoreTag);

  // The system state that system variables and strings act on; not owned.
  SystemState* SystemStateRef = nullptr;
  // The map of the next map-self-variable access; -1 the current map. GetInt and SetInt consume
  // it, SetString clears it, GetString leaves it.
  int32_t PendingMapId = -1;
  // [map ID][event ID][slot]; grown on write.
  std::vector<std::vector<std::vector<int32_t>>> MapSelfVariables;
  // Bank 0 the normal variables, banks 1 to 9 the spare ones.
  std::vector<std::vector<int32_t>> NumericBanks;
  std::vector<std::string> StringVariables;
  // [common event][slot 0-99] (slots 5 to 9 unused).
  std::vector<std::vector<int32_t>> CommonSelfNumbers;
  // [common event][self variable 5-9 as 0-4].
  std::vector<std::vector<std::string>> CommonSelfStrings;
  // The slots of the ".common" files the play read, by file name: the first and the number of
  // records. The self variables of those slots are the file's; a load brings back the saving
  // play's slots, which each file takes again when next called, and no other file takes.
  struct CommonFileSlots {
    int32_t First = 0;
    int32_t Count = 0;
  };
  std::map<std::string, CommonFileSlots> CommonFiles;
  // The first slot a ".common" file of count records read now takes: the one it held while its
  // records fit its slots, or the slots past them belong to no other file and no common event of
  // the table's own; else the first after the table and after every slot a file holds.
  int32_t CommonFileFirstSlot(const std::string& name, int32_t count) const;
  // A ".common" file's count records read from slot first: its self variables go with it from
  // the slots it held, for the records that were there; every other slot it takes starts at
  // zeros and empty texts, and so do the slots it gave up, which belong to no one.
  void TakeCommonFileSlots(const std::string& name, int32_t first, int32_t count);
  // After the common-event table was read again: a file whose held slots the table's own events
  // now reach moves, with its self variables, after the table and every other file's slots; the
  // slots it left to the table, and every slot of neither the table nor a file, start at zeros
  // and empty texts.
  void SettleCommonFiles();

  // databaseOverride stands for the Variable DB (the Variable DB of a saved game's state).
  int32_t GetInt(int32_t number, Database* databaseOverride = nullptr);
  void SetInt(int32_t number, int32_t value, Database* databaseOverride = nullptr);
  std::string GetString(int32_t number, Database* databaseOverride = nullptr);
  void SetString(int32_t number, const std::string& value, Database* databaseOverride = nullptr);
  // The address of the int cell a number names, for compiled commands; nullptr when it names
  // none. The cells do not move while the store and the databases keep their sizes.
  int32_t* ResolveIntCell(int32_t number, int32_t commonEventNumber);
  // Sizes the containers: banks from System DB types 14 to 23, common self variables from the
  // common-event table.
  void Reset();
  // Gives every common event of the table its self variables (after the table grew).
  void GrowCommonSelfVariables();
  void GrowCommonSelfVariablesTo(std::size_t count);
  // Prepares every common event's list for fast execution (interpreter/event_optimizer.h).
  void EventOptimizer();

  // The store's section of a save file, preceded by the engine's random seed. Load reads any
  // older form the buffer's format number names; restoreSeed hands the saved seed to the engine
  // (a load into the running game), and seedRead, when given, learns it. Save writes the engine's
  // seed, or the seed given (a save read from its file and written again keeps its own). Load
  // returns false on a broken section: with SaveBroken set when the data ran out, without it for
  // a count or length out of its range. Neither touches SystemStateRef or PendingMapId.
  bool Save(SaveBuffer& buffer, std::optional<int32_t> seed = std::nullopt) const;
  bool Load(SaveBuffer& buffer, bool restoreSeed, int32_t* seedRead = nullptr);

  // System variables 0-142 and system strings 1-67 (interpreter/system_variables.cpp). A store
  // without a system state reads 0 and the empty text and writes nothing.
  int32_t GetSystemVariable(int32_t number);
  void SetSystemVariable(int32_t number, int32_t value);
  std::string GetSystemString(int32_t number);
  void SetSystemString(int32_t number, const std::string& value);

 private:
  // Compiled commands point at the live store's cells: assigning to TheVariableStore retires
  // what was prepared. Stores of snapshots and of save files leave it as it is.
  struct LiveCellsMark {
    LiveCellsMark() = default;
    LiveCellsMark(const LiveCellsMark&) = default;
    LiveCellsMark& operator=(const LiveCellsMark&) noexcept;
  };
  LiveCellsMark liveCellsMark_;
  // The live store's cells are about to move.
  void RetireIfLive() const;
  // Slots first to end - 1 (those the store has) start at zeros and empty texts.
  void ClearCommonSelfVariables(int64_t first, int64_t end);
  // The self variables of count slots from from go to the slots from to (the store grown to
  // them), and the slots they left start afresh.
  void MoveCommonSelfVariables(int32_t from, int32_t to, int32_t count);

  int32_t* MapSelfSlotForRead(int32_t number);
  int32_t GetDatabaseInt(int32_t number, Database* databaseOverride);
  void SetDatabaseInt(int32_t number, int32_t value, Database* databaseOverride);
  std::string GetDatabaseString(int32_t number, Database* databaseOverride);
  void SetDatabaseString(int32_t number, const std::string& value, Database* databaseOverride);
  int32_t GetPropertyInt(int32_t number);
  void SetPropertyInt(int32_t number, int32_t value);
  // The hero's (member 0) or a follower's shadow number as the store's system state keeps it.
  void StorePartyShadowNumber(int32_t member, int32_t value);
};

// Whether a number names a numeric place (true) or a string place (false).
bool IsIntVariable(int32_t number);
// Whether reading a number place leaves everything as it was: a random number draws from the
// engine's random numbers, an old common self variable and a database entry that does not exist
// report. A Variable DB entry beyond the count is made on reading as on writing.
bool ReadsWithoutEffect(int32_t number);

extern VariableStore TheVariableStore;

// Points the readers of page and common-event conditions at the global store, and the location
// line of database reports at the running event.
void ConnectVariableStore();
