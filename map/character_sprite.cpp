#include "map/character_sprite.h"

// Least bodies: the map view's own work fills them in (nothing is drawn yet).
void CharacterSprite::Draw() {}
void CharacterSprite::LoadChips() {}
