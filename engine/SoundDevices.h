// The sound devices the settings name, as stack device indexes.
#pragma once

/// Refreshes audioInputDeviceId (-1: the default capture device), audioOutputDeviceId and
/// audioRingDeviceId (-2: the default playback device) from the settings' device names: the
/// last device of each kind whose name equals the setting exactly.
void SelectSoundDevices();
