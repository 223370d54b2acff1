#pragma once
// The side panel's rows of points, signals and turntables while the viewer
// runs the layout (Dear ImGui columns, inside the caller's table): the
// object's name, a VIEW button that puts the free camera beside it, its
// switches and its state, and its position. Button identities carry the
// object id.
class CKZRRailPoint;
class CKZRRailSignal;
class CKZRRailTurntable;

// Name; VIEW and the switch button; the branch; the position.
void DrawPointRow(CKZRRailPoint& point);
// Name; VIEW; the position; the state of each of the four slots.
void DrawSignalRow(CKZRRailSignal& signal);
// Name; VIEW and the turn buttons; the stop and the carried train; the
// position.
void DrawTurntableRow(CKZRRailTurntable& turntable);
