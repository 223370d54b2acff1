#pragma once
// Installs the simulation runtime's behaviours at start-up: the base
// behaviour for every object type that has no behaviour of its own yet, the
// trains' own, the layout's command executor and the viewer's runtime. The composition root calls it once; tests
// install and remove it around a run. Points, signals and turntables get
// their own behaviours.
void InstallSimRuntime();
void RemoveSimRuntime();
