#pragma once
// The script operations of the rolling stock: trains (KZRTrain), their cars
// (KZRCar) and road vehicles (KZRVehicle), bound after the operations every
// scripted object shares, in the order of their rows in the binding table.
//
// Out-of-range arguments are clamped or ignored as each operation says;
// the car reports bad tags and resources in the script log with the source
// "KZRCar" and its id. GetCar with an index that names no car is the only
// operation that raises for an argument.
#include <pybind11/pybind11.h>

#include <memory>

#include "scripting/script_wrappers.h"

// The position a train answers to GetPosition: [x, y, z] of its head while
// it stands on the track with cars, else an empty list.
pybind11::list TrainPositionList(const pyKZRTrain& wrapper);

void BindTrainOperations(pybind11::class_<pyKZRTrain, std::shared_ptr<pyKZRTrain>>& cls);
void BindCarOperations(pybind11::class_<pyKZRCar, std::shared_ptr<pyKZRCar>>& cls);
void BindVehicleOperations(pybind11::class_<pyKZRVehicle, std::shared_ptr<pyKZRVehicle>>& cls);
