#pragma once
// Building the run-time models of every part a layout uses, from the
// installed package part stores, when the viewer starts a run ("init 3d
// models"): the structure and track parts of the objects, and the car parts
// of the trains' cars. Each part is built at most once per run.
#include "core/base/render_handle.h"

class CKZRDataList;
class CPackagePartStores;

// Opens the stores, builds what is not built yet and closes them. Returns
// how many parts and car parts were built.
int BuildDocumentModels(CKZRDataList& objects, CPackagePartStores& stores, RenderDeviceHandle device);

// The object type codes whose parts carry structure or track models.
bool HasStructureModels(int typeCode);
