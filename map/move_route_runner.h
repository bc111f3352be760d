// The two move-route runners. RunMoveRoute runs a map event's own route (movement type 1);
// RunMoveRouteCommand runs forced routes on any character and the hero's own route. Each call
// runs the commands of one frame: instant commands run on until a wait, a step or a facing.
#pragma once

class Game_Character;
class Game_Event;

void RunMoveRoute(Game_Event& event);
void RunMoveRouteCommand(Game_Character& character);
