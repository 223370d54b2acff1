#pragma once
// The operated train's panel in the viewer's side panel (Dear ImGui, inside
// the caller's frame): its number, speed and maximum, its control mode,
// buttons to change the mode and the direction, its lights, shunting
// signs, pantographs and room lights, and splitting it after a car.
class CKZRSYSTrain;

class CTrainInfoPanel {
public:
    static void DrawInfoPanel(CKZRSYSTrain& train);
    // The car to split after, kept across frames and trains.
    static int GetSplitCar();
    static void SetSplitCar(int car);
};
