#!/usr/bin/env bash
# Builds the call-lifetime, call-record, settings, dialer, preview, messages-window call and
# HID (descriptor parser, device layer, headset), SIP message guard and CSV tests with AddressSanitizer into build-asan/
# and runs them with leak detection. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(gui_call_lifetime_test unit_call_data_test unit_settings_test unit_ini_file_test
         gui_dialer_test gui_dialer_buttons_test gui_dialer_levels_test gui_preview_test
         gui_messages_calls_test unit_video_device_test
         unit_hid_descriptor_test unit_hid_layer_test unit_headset_test hidapi_c_program
         unit_sip_guard_test unit_csv_file_test)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKARA_ASAN=ON -DVESKARA_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$(nproc)" --target "${targets[@]}"

# Leaks inside the libraries we use, not ours, are listed in tests/asan.supp.
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/asan.supp:print_suppressions=0"
# CTest names each case Suite.Case: the suites of the programs above.
suites='^(CallLifetime|CallDataLife|CallDataRecord|SettingsTest|AutostartEntry|IniFileTest|DialerPage|DialerInMainWindow'
suites+='|DialerButtons|DialerLevels|PreviewWindow|MessagesCalls|MessagesResolve|FindVideoDevice'
suites+='|HidDescriptor|HidLayer|HeadsetMachine|SipGuard|CsvFile)\.'
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -R "$suites" "$@"
