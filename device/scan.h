// Finding the controllers behind the physical drives, noticing when they
// change, and polling them for pending events.
#pragma once

#include "records.h"

#include <cstdint>

struct DRIVE_IDENTITY;

// Scans drives 0-15, renumbers the controllers and lays down the baselines;
// returns the controller count (0-4) and copies the four records to `out`.
int ScanControllers(CONTROLLER_INFO out[kMaxControllers]);

// Whether the drives or the controllers changed so that a rescan is due (at
// once), or a scan that left a controller out is to be tried again: the first
// few times at the next check, then after growing pauses of up to 5 minutes.
bool CheckControllerChange();

// Whether controller slot `controller` had pending events, which are then
// acknowledged; `kind` is 0 for change events, 1 for progress events only.
bool GetControllerEventStatus(int controller, int *kind);

// Reads the record of the controller with `id` through any drive that answers
// as it (woken with its sector saved): for when a configuration has changed
// the drives the controller presents, so that its slot no longer names one.
// `drive` (when given) gets the identity of the drive that answered.
bool FindControllerRecord(uint16_t id, CONTROLLER_INFO *out, DRIVE_IDENTITY *drive = nullptr);

// Whether the last scan left out a controller whose record it could not read.
bool ScanLeftControllersOut();
// Counts the last scan as one that left a controller out: a change check asks
// for another scan, as it does for the scan's own failures.
void RequestRescan();
// Has the next change check rescan, whatever pause earlier failures set (the
// service's own request, after a configuration changed a controller).
void RequestRescanAtNextCheck();
// Whether such a request waits for the next change check.
bool RescanRequested();

// Makes the next controller that needs an ID get `id` (set by a configuration).
void PresetControllerId(uint16_t id);
