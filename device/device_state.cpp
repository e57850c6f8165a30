/*
 * Resets the model table, the device choice and the message sink, in that order.
 */
#include "device/device_state.h"

#include "device/device_choice.h"
#include "device/device_hooks.h"
#include "device/model_table.h"

void ResetDeviceState()
{
    ResetModelTable();
    ResetDeviceChoice();
    ResetDeviceHooks();
}
