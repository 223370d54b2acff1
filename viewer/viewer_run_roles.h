#pragma once
// The viewer's answers to the roles a run asks of the drawn world: the
// viewer's sky (GetViewSky) and the driving keys and pads through the
// application's input device. A viewer world hands them to its run
// (CViewerWorld::Sky, DriveInput).
class CRunSky;
class CTrainDriveInput;

CRunSky& ViewerRunSky();
const CTrainDriveInput& ViewerDriveInput();
