#pragma once
// The path ATS lists of a run: for every track path, the program ATS placed
// on it, which a running train reads under its head and tail.
class CKZRDataList;

// Empties every object's lists (room for 16 each), then appends each
// program ATS to every track path that passes within 6 units of it in the
// plan, when its height differs from the object's by less than 16. Called
// once the objects have started their run.
void FillPathATSLists(CKZRDataList& list);
