#pragma once
// A script text as Python sees it: compiled under a name of its own
// ("<LAYOUT>", "<CAR 5>", "<CKZRSYSATS 12>"), so that error messages give
// the author's own line numbers and say whose script it is, and registered
// with Python's line cache, so that tracebacks show the lines. Errors are
// written as Python writes them (the whole traceback, or the line and the
// caret of a syntax error). The editor's syntax check compiles a text
// without running it, with or without a running interpreter.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CScript;

// The name a script's code carries in Python.
std::string ScriptFileName(const CScript& script);

// What Python said about a text it could not compile.
struct ScriptSyntaxError {
    int line = 0;          // from 1; 0 when Python gave none
    std::string message;   // "invalid syntax", "unexpected indent", ...
    std::string formatted; // as Python prints it: file and line, the line, the caret, the message
    bool noPython = false; // no interpreter could be started to ask
};

// Compiles the text for running in the interpreter that is running. The
// code object, or null with `error` filled in (Python's error is cleared).
pybind11::object CompileScriptText(const std::string& text, const std::string& fileName, ScriptSyntaxError& error);

// Whether the text compiles, without running it: in the running
// interpreter, or in one started for the check and ended again. An
// interpreter that cannot start gives an error whose line is 0.
std::optional<ScriptSyntaxError> CheckScriptSyntax(const std::string& text, const std::string& fileName);

// Lets tracebacks show the lines of the text under the name.
void RegisterScriptSource(const std::string& fileName, const std::string& text);

// The error as Python prints it ("Traceback ...", the frames with their
// lines, "Type: message"), without the last line feed; the binding
// library's text when the traceback module fails.
std::string FormatPythonError(pybind11::error_already_set& error);

// The line of the innermost frame of the traceback that ran code of the
// named file (of any file when none did), and that frame's file; 0 when
// the error has no traceback.
int ErrorLineIn(pybind11::error_already_set& error, const std::string& fileName, std::string* frameFile = nullptr);

// The interpreter's own library folders: those of PYTHONHOME when it is
// set, else those of the Python the program was built with.
std::vector<std::string> StandardLibraryPath();
// Python takes its search path as wchar_t (code points on Linux).
std::wstring WidePath(const std::string& utf8);
