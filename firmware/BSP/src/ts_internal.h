// Internals of the touch panel driver, exposed for the host tests: the calibration values,
// the conversion of raw readings to screen coordinates, and the centre check.
#pragma once

#include "common_types.h"

void ts_sample2coord(uint16 Vx, uint16 Vy, uint16* x, uint16* y);
void ts_scan(uint16* Vx, uint16* Vy);
// TRUE when the centre touch of a calibration lands within PX_ERROR of (160, 120).
boolean ts_center_ok(uint16 x, uint16 y);
void ts_set_calibration(uint16 vxmin, uint16 vxmax, uint16 vymin, uint16 vymax);
void ts_get_calibration(uint16* vxmin, uint16* vxmax, uint16* vymin, uint16* vymax);
