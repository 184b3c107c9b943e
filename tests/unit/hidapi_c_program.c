/* A program in C that uses the HID functions as code written for hidapi does: the types and
 * declarations below are those of hidapi's public header. It lists every device it finds,
 * one line each: path, ids, usage page and usage, interface, product. */
#include <stddef.h>
#include <stdio.h>
#include <wchar.h>

#define HID_API_EXPORT __attribute__((visibility("default")))
#define HID_API_CALL

struct hid_device_;
typedef struct hid_device_ hid_device;

struct hid_device_info {
    char *path;
    unsigned short vendor_id;
    unsigned short product_id;
    wchar_t *serial_number;
    unsigned short release_number;
    wchar_t *manufacturer_string;
    wchar_t *product_string;
    unsigned short usage_page;
    unsigned short usage;
    int interface_number;
    struct hid_device_info *next;
};

int HID_API_EXPORT HID_API_CALL hid_init(void);
int HID_API_EXPORT HID_API_CALL hid_exit(void);
struct hid_device_info HID_API_EXPORT * HID_API_CALL hid_enumerate(unsigned short vendor_id, unsigned short product_id);
void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info *devs);

int main(void)
{
    if (hid_init() != 0)
        return 2;
    struct hid_device_info *devices = hid_enumerate(0, 0);
    for (struct hid_device_info *d = devices; d; d = d->next)
        printf("%s %04hx:%04hx %04hx:%04hx %d %ls\n", d->path, d->vendor_id, d->product_id, d->usage_page, d->usage,
               d->interface_number, d->product_string ? d->product_string : L"-");
    hid_free_enumeration(devices);
    return hid_exit() == 0 ? 0 : 3;
}
