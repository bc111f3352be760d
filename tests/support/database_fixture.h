// A test fixture for the databases: a scratch game folder whose data folder the loaders read,
// fresh globals, and the reports, exits and message boxes recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "data/database.h"
#include "tests/support/database_writer.h"

namespace testsupport {

struct RecordedDbReport {
  std::string line1, line2, line3;
};

// Expects two databases to hold the same types, cells and definitions (the editor settings only
// when withSettings).
void ExpectSameContents(const Database& expected, const Database& actual, bool withSettings = true);

class DatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The data folder of the scratch game, ending in "/".
  const std::string& DataFolder() const { return dataFolder_; }
  // Writes a database's files under the data folder ("BasicData/DataBase" and so on).
  void WriteDatabase(const std::string& name, const Database& database,
                     const DbFileOptions& options = {});
  // Writes the three databases the loader reads (empty ones where none is given).
  void WriteAllDatabases(const Database& system, const Database& user, const Database& variable,
                         const DbFileOptions& options = {});

  std::vector<RecordedDbReport> reports;
  std::vector<int> exitCodes;

 private:
  std::string folder_;
  std::string dataFolder_;
  std::string savedPrefix_;
  int savedLanguage_ = 1;
  bool savedUtf8_ = false;
  int savedCharacterSet_ = 0;
};

}  // namespace testsupport
