#pragma once
// A small layout to try a run with, built from the sample package's parts:
// a straight approach ending at a point, the point's straight route leading
// to a turntable with a one-car train on its bridge, its branch leading off
// to a siding. An ATS sensor on the approach switches the point when a train
// passes; a three-car train stands before the sensor facing the point, head
// lights on at its front and tail lights at its back, and sets off on its
// own shortly after the run starts; the point's script prints each change
// of its branch.
#include <string>
#include <vector>

class CKZRData;
class CKZRDocument;
class CKZRParts;
class CKZRRailPoint;
class CKZRRailTurntable;
class CKZRSYSATS;
class CKZRSYSTrain;
class CKZRTrainParts;
class CPartsLibrary;

namespace kzr_fixture {

// The parts the layout is made of.
struct SampleLayoutParts {
    CKZRParts* straight = nullptr; // the longest straight rail
    CKZRParts* point = nullptr;
    CKZRParts* turntable = nullptr;
    CKZRParts* train = nullptr;
    CKZRParts* ats = nullptr;
    CKZRTrainParts* cars[3] = {}; // the sample formation's driving, motor and driving car
};

// Picks the parts from the structure and train libraries. False when one is
// missing; `missing` then names what is not there.
bool FindSampleLayoutParts(const CPartsLibrary& parts, const CPartsLibrary& trains, SampleLayoutParts& out,
                           std::string& missing);

// What BuildSampleLayout made.
struct SampleLayout {
    std::vector<CKZRData*> approach; // west to east, ending at the point
    std::vector<CKZRData*> main;     // from the point's straight route to the turntable
    std::vector<CKZRData*> beyond;   // past the turntable
    std::vector<CKZRData*> branch;   // from the point's branch
    CKZRRailPoint* point = nullptr;
    CKZRRailTurntable* turntable = nullptr;
    CKZRSYSATS* ats = nullptr;
    CKZRSYSTrain* train = nullptr;   // three cars on the approach, the first one leading east
    CKZRSYSTrain* shunter = nullptr; // one car on the turntable
};

// Departure of the three-car train: milliseconds after the run starts, and
// its speed in km/h.
constexpr int kSampleDepartureMs = 8000;
constexpr int kSampleSpeedKmh = 40;

// Builds the layout into a new document (after NewLayout). Scripts are made
// through the object script services: without them the point has none.
// False with `error` saying what could not be made.
bool BuildSampleLayout(CKZRDocument& document, const SampleLayoutParts& parts, SampleLayout& out, std::string& error);

} // namespace kzr_fixture
