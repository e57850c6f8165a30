// The device layer's program-wide state in one call: the model table's film-base triple and library
// settings (with the controller's film-base default), the device choice and the message sink.
#pragma once

// Back to the start values.
void ResetDeviceState();
