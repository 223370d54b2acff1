#pragma once
// The module kzrapi as the interpreter host registers it: its entry point
// (added to the interpreter's built-in modules once per process).
#include <Python.h>

extern "C" PyObject* PyInit_kzrapi();
