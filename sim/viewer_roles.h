#pragma once
// The viewer's answers to the roles the run asks of the drawn world: the
// defaults of GetRunSky and the others when nothing else is installed.
// This file and its source are the only ones of the simulation that reach
// the viewer's services.
class CRunSky;
class CTrainDriveInput;

CRunSky& ViewerRunSky();
const CTrainDriveInput& ViewerDriveInput();
