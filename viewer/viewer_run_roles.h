#pragma once
// The viewer's answer to the driving input a run asks of the drawn world:
// the keys and pads through the application's input device. A viewer world
// hands it to its run (CViewerWorld::DriveInput); the sky of a run is the
// viewer's sky itself (CViewSky takes the run's sky role).
class CTrainDriveInput;

const CTrainDriveInput& ViewerDriveInput();
