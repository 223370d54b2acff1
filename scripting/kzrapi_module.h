#pragma once
// The module kzrapi as the interpreter host registers it: its entry point
// (added to the interpreter's built-in modules once per process) and the
// version test the entry point makes.
#include <Python.h>

#include <string>
#include <string_view>

extern "C" PyObject* PyInit_kzrapi();

// Whether an interpreter whose version string is `interpreter` ("3.11.2
// (main, ...)") is the version `builtFor` ("3.11"): the string begins with
// it and no digit follows (3.110 is another version).
bool IsInterpreterVersionCompatible(std::string_view interpreter, std::string_view builtFor);
// The ImportError text of an interpreter of another version.
std::string InterpreterVersionMismatchText(std::string_view interpreter, std::string_view builtFor);

// The curve functions scripts call as kzrapi.leap and so on.
namespace kzrapi_curves {
double Leap(double a, double b, double t);
double StepAt(double a, double x);
double Pulse(double a, double b, double x);
double ClampTo(double x, double a, double b);
double SmoothStepBetween(double a, double b, double x);
double GammaCorrectCurve(double g, double x);
double BiasCurve(double b, double t);
double GainCurve(double g, double t);
} // namespace kzrapi_curves
