#pragma once
// The train editor panel: registers the drawer of the train object's
// property panel (CKZRSYSTrain::DrawPanelWidgets, train_panel.cpp).

// Called once at start-up; calling it again changes nothing.
void InstallTrainPanel();
