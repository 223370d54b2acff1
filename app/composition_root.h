#pragma once
// The composition root of KZRQJ: every service slot of every subsystem is
// filled here, in one place and one form (a table of named slots, each with
// the step that fills it). A slot whose owner is not built yet stays at its
// plain default; at the end of the start-up every slot still empty is
// logged by name.
#include <string>
#include <vector>

struct ServiceSlotState {
    std::u16string name;
    // What fills the slot: the subsystem, or what is missing.
    std::u16string owner;
    bool filled = false;
};

// Fills every slot whose owner is built. Safe to call more than once.
void InstallServices();
// The slots and whether each is filled now.
std::vector<ServiceSlotState> ServiceSlots();
// Writes one boot-log line per slot still empty; returns their number.
int LogEmptyServiceSlots();
