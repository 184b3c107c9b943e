// The HID functions under their hidapi names, with hidapi's public types and calling
// conventions. The program file exports them, so code written for hidapi can call them.
// Devices are Linux hidraw nodes; reports are as hidraw gives and takes them: an input report
// starts with its report id only when the device numbers its reports, an output or feature
// report always starts with the report number (0 for a device without report numbers).
#pragma once

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

struct hid_device_;
typedef struct hid_device_ hid_device;

/// One entry of hid_enumerate's list; every text is allocated with malloc, owned by the list.
struct hid_device_info {
    char* path;
    unsigned short vendor_id;
    unsigned short product_id;
    wchar_t* serial_number;  ///< NULL when the device has none
    unsigned short release_number;
    wchar_t* manufacturer_string;  ///< NULL when unavailable
    wchar_t* product_string;       ///< NULL when unavailable
    unsigned short usage_page;     ///< of the top-level collection; 0 when unknown
    unsigned short usage;
    int interface_number;  ///< the USB interface, -1 when not a USB device
    struct hid_device_info* next;
};

int hid_init(void);
int hid_exit(void);
/// Every top-level collection of the hidraw devices; an id of 0 matches any. NULL when none.
struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id);
void hid_free_enumeration(struct hid_device_info* devs);
hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number);
hid_device* hid_open_path(const char* path);
int hid_write(hid_device* dev, const unsigned char* data, size_t length);
/// milliseconds -1 waits without limit. @return bytes read, 0 when no report came, -1 on error
int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds);
int hid_read(hid_device* dev, unsigned char* data, size_t length);
int hid_set_nonblocking(hid_device* dev, int nonblock);
int hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length);
int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length);
void hid_close(hid_device* dev);
/// The strings are always terminated within maxlen characters. @return 0, or -1
int hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen);
int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen);
int hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen);
int hid_get_indexed_string(hid_device* dev, int string_index, wchar_t* string, size_t maxlen);
/// The device's last error text, NULL when none; for NULL, the last error of an open.
const wchar_t* hid_error(hid_device* dev);

#ifdef __cplusplus
}
#endif
