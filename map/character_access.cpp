/*
 * Carries the calls of the CharacterAccess interface over to one Game_Character, either to a field
 * of it or to its method of the same purpose. The object keeps nothing but the pointer given to
 * Bind, and no call tests it, so a character must be bound first and must still exist at each
 * call. Several of the fields written here take effect later, when the character's sprite next
 * reads them.
 */
#include "map/character_access.h"

#include "map/game_character.h"
#include "map/move_route_runner.h"

int32_t GameCharacterAccess::HalfCellX() const { return character_->X; }
int32_t GameCharacterAccess::HalfCellY() const { return character_->Y; }
// The flag picks the axis: true writes X, false writes Y.
void GameCharacterAccess::SetHalfCellX(int32_t value) { character_->WriteHalfCell(true, value); }
void GameCharacterAccess::SetHalfCellY(int32_t value) { character_->WriteHalfCell(false, value); }
int32_t GameCharacterAccess::Height() const { return character_->HeightOffset; }
// The same field that SetHeightOffset writes, so whichever call comes last counts.
void GameCharacterAccess::SetHeight(int32_t value) { character_->HeightOffset = value; }

int32_t GameCharacterAccess::ShadowNumber() const {
  // An empty list reads as 0 here, though the sprite draws no shadow for it. HasShadowNumber tells
  // an empty list from a stored 0.
  return character_->ShadowNumbers.empty() ? 0 : character_->ShadowNumbers.front();
}

void GameCharacterAccess::SetShadowNumber(uint8_t value) {
  // front() of an empty vector is undefined, so the first entry is made before it is written.
  // Entries after the first stay as they are.
  if (character_->ShadowNumbers.empty()) character_->ShadowNumbers.resize(1);
  character_->ShadowNumbers.front() = value;
}

int32_t GameCharacterAccess::Direction() const { return character_->Direction; }
void GameCharacterAccess::SetDirection(int32_t direction) { character_->Direction = static_cast<int16_t>(direction); }
bool GameCharacterAccess::HasEightDirectionGraphic() const { return character_->EightDirections != 0; }
int32_t GameCharacterAccess::PixelOffsetX() const { return character_->PixelShiftX; }
int32_t GameCharacterAccess::PixelOffsetY() const { return character_->PixelShiftY; }
void GameCharacterAccess::ShiftByPixels(int32_t dx, int32_t dy) { character_->ShiftByPixels(dx, dy); }
std::string GameCharacterAccess::GraphicName() const { return character_->GraphicName; }
void GameCharacterAccess::SetGraphicName(const std::string& name) { character_->SetGraphicName(name); }
bool GameCharacterAccess::HasShadowNumber() const { return !character_->ShadowNumbers.empty(); }
void GameCharacterAccess::MoveTo(int32_t x, int32_t y, bool halfCells) {
  character_->MoveTo(x, y, halfCells);
}
void GameCharacterAccess::SetMoveRoute(const MoveRoute& route) { character_->SetMoveRoute(route); }
// The leading :: reaches the free function; without it the name would find this member, which
// takes no argument.
void GameCharacterAccess::RunMoveRouteCommand() { ::RunMoveRouteCommand(*character_); }
void GameCharacterAccess::StartColorChange(int32_t colour, int32_t frames) {
  character_->StartColorChange(colour, frames);
}
void GameCharacterAccess::StartShake(int32_t amplitudeX, int32_t amplitudeY, int32_t swings,
                                     int32_t period) {
  character_->StartShake(amplitudeX, amplitudeY, swings, period);
}
void GameCharacterAccess::StartFlash(int32_t colour, int32_t mode, int32_t frames) {
  character_->StartFlash(colour, mode, frames);
}
void GameCharacterAccess::StartOpacityChange(int32_t opacity, int32_t frames) {
  character_->StartOpacityChange(opacity, frames);
}
void GameCharacterAccess::SetSubGraphic(int32_t index, const std::string& name) {
  character_->SetSubGraphic(index, name);
}
void GameCharacterAccess::SetDrawModeValue(int32_t value) { character_->DrawModeValue = value; }
void GameCharacterAccess::SetHeightOffset(int32_t value) { character_->HeightOffset = value; }
void GameCharacterAccess::SetAnimateAsWalking(int32_t value) {
  character_->AnimateAsWalking = value;
}
void GameCharacterAccess::SetMaskFlag(int32_t value) {
  // Only the low byte is kept, so 256 is stored as 0.
  character_->MaskFlag = static_cast<uint8_t>(value);
}
void GameCharacterAccess::SetLoadedShadow(int32_t value) {
  // A value of -1 makes the sprite load its shadow again at its next load or draw, provided the
  // character has a graphic name.
  character_->LoadedShadow = static_cast<int16_t>(value);
}
void GameCharacterAccess::SetOpacity(int32_t value) {
  character_->Opacity = static_cast<int16_t>(value);
}
