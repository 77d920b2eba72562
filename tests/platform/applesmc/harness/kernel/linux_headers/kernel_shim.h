/* The kernel interfaces the applesmc driver uses, for building its unmodified
 * source as a user-space program: types, errors, sysfs attributes, the
 * platform device and driver, DMI matching, port I/O, delays, mutexes and
 * allocation, with stubs for the input, LED and workqueue pieces. The
 * definitions are in kernel_shim.cpp; every <linux/...> header the driver
 * includes is this one. */
#ifndef ORVEX_KERNEL_SHIM_H
#define ORVEX_KERNEL_SHIM_H

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int16_t s16;
typedef int32_t s32;
typedef uint16_t __be16;
typedef uint32_t __be32;
typedef unsigned short umode_t;

#define BIT(n) (1UL << (n))
#define PAGE_SIZE 4096
#define GFP_KERNEL 0
/* Section markers; C only, as glibc's headers use these names as members. */
#ifndef __cplusplus
#define __init
#define __exit
#define __initconst
#endif

#define cpu_to_be32(x) __builtin_bswap32((u32)(x))
#define be32_to_cpu(x) __builtin_bswap32((u32)(x))
#define be16_to_cpu(x) __builtin_bswap16((u16)(x))

#define container_of(ptr, type, member) ((type *)((char *)(ptr)-offsetof(type, member)))

/* Error pointers, as the kernel encodes them: the top 4095 addresses. */
#define MAX_ERRNO 4095
static inline void *ERR_PTR(long error) { return (void *)error; }
static inline long PTR_ERR(const void *ptr) { return (long)ptr; }
static inline bool IS_ERR(const void *ptr) { return (unsigned long)ptr >= (unsigned long)-MAX_ERRNO; }

/* Messages go to standard error, one line each, as the kernel log has them. */
void shim_log(const char *level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
#ifndef pr_fmt
#define pr_fmt(fmt) fmt
#endif
#define pr_warn(fmt, ...) shim_log("warn", pr_fmt(fmt), ##__VA_ARGS__)
#define pr_info(fmt, ...) shim_log("info", pr_fmt(fmt), ##__VA_ARGS__)
#define dev_dbg(dev, fmt, ...) ((void)(dev))

/* Formatting and parsing. */
int scnprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int sysfs_emit(char *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int kstrtoul(const char *s, unsigned int base, unsigned long *res);

/* Allocation. */
void *kcalloc(size_t n, size_t size, int flags);
void kfree(const void *ptr);

/* Mutexes. */
struct mutex {
    pthread_mutex_t lock;
};
#define __MUTEX_INITIALIZER(name) \
    { PTHREAD_MUTEX_INITIALIZER }
void mutex_lock(struct mutex *m);
void mutex_unlock(struct mutex *m);

/* Delays: kept as the driver's loops, each a real sleep a thousandth as long,
 * or as long as the kernel's (kernel_shim_host.h). */
void usleep_range(unsigned long min, unsigned long max);
void udelay(unsigned long usecs);
void msleep(unsigned int msecs);

/* Port I/O, served by the SMC behind the ports. */
u8 inb(unsigned long port);
void outb(u8 value, unsigned long port);
struct resource {
    unsigned long start, n;
};
struct resource *request_region(unsigned long start, unsigned long n, const char *name);
void release_region(unsigned long start, unsigned long n);

/* sysfs attributes and devices. */
struct attribute {
    const char *name;
    umode_t mode;
};
struct kobject {
    int unused;
};
struct device {
    struct device *parent;
    struct kobject kobj;
};
struct device_attribute {
    struct attribute attr;
    ssize_t (*show)(struct device *dev, struct device_attribute *attr, char *buf);
    ssize_t (*store)(struct device *dev, struct device_attribute *attr, const char *buf, size_t count);
};
struct sensor_device_attribute {
    struct device_attribute dev_attr;
    int index;
};
#define to_sensor_dev_attr(a) container_of(a, struct sensor_device_attribute, dev_attr)
#define sysfs_attr_init(attr) ((void)(attr))
int sysfs_create_file(struct kobject *kobj, const struct attribute *attr);
void sysfs_remove_file(struct kobject *kobj, const struct attribute *attr);

struct platform_device {
    const char *name;
    int id;
    struct device dev;
};
struct dev_pm_ops {
    int (*resume)(struct device *dev);
    int (*restore)(struct device *dev);
};
struct device_driver {
    const char *name;
    const struct dev_pm_ops *pm;
};
struct platform_driver {
    int (*probe)(struct platform_device *dev);
    struct device_driver driver;
};
int platform_driver_register(struct platform_driver *driver);
void platform_driver_unregister(struct platform_driver *driver);
struct platform_device *platform_device_register_simple(const char *name, int id, const void *resources,
                                                        unsigned int count);
void platform_device_unregister(struct platform_device *pdev);

struct device *hwmon_device_register(struct device *dev);
void hwmon_device_unregister(struct device *dev);

/* DMI: the machine's strings, matched as the kernel matches them. */
enum dmi_field { DMI_NONE, DMI_SYS_VENDOR, DMI_PRODUCT_NAME, DMI_BOARD_VENDOR, DMI_BOARD_NAME };
struct dmi_strmatch {
    unsigned char slot;
    char substr[79];
};
struct dmi_system_id {
    int (*callback)(const struct dmi_system_id *);
    const char *ident;
    struct dmi_strmatch matches[4];
    void *driver_data;
};
#define DMI_MATCH(a, b) \
    { .slot = a, .substr = b }
int dmi_check_system(const struct dmi_system_id *list);

/* Input: the accelerometer's device, polled by the traffic thread (kernel_shim_host.h). */
enum { BUS_HOST = 0x19, ABS_X = 0x00, ABS_Y = 0x01 };
struct input_id {
    u16 bustype;
};
struct input_dev {
    const char *name;
    struct input_id id;
    struct device dev;
};
struct input_dev *input_allocate_device(void);
void input_free_device(struct input_dev *dev);
void input_set_abs_params(struct input_dev *dev, unsigned int axis, int min, int max, int fuzz, int flat);
int input_setup_polling(struct input_dev *dev, void (*poll)(struct input_dev *dev));
void input_set_poll_interval(struct input_dev *dev, unsigned int interval);
int input_register_device(struct input_dev *dev);
void input_unregister_device(struct input_dev *dev);
void input_report_abs(struct input_dev *dev, unsigned int code, int value);
void input_sync(struct input_dev *dev);

/* LEDs and the work queue: the keyboard backlight, set and its work run by
 * the traffic thread (kernel_shim_host.h). */
enum led_brightness { LED_OFF = 0 };
struct led_classdev {
    const char *name;
    const char *default_trigger;
    void (*brightness_set)(struct led_classdev *led_cdev, enum led_brightness brightness);
    struct device *dev;
};
int led_classdev_register(struct device *parent, struct led_classdev *led_cdev);
void led_classdev_unregister(struct led_classdev *led_cdev);

struct work_struct {
    void (*func)(struct work_struct *work);
};
struct workqueue_struct {
    int unused;
};
#define DECLARE_WORK(name, fn) struct work_struct name = {.func = (fn)}
struct workqueue_struct *create_singlethread_workqueue(const char *name);
void destroy_workqueue(struct workqueue_struct *wq);
bool queue_work(struct workqueue_struct *wq, struct work_struct *work);

/* The module: its init and exit become the program's calls in. */
#define module_init(fn) \
    int shim_module_init(void) { return fn(); }
#define module_exit(fn) \
    void shim_module_exit(void) { fn(); }
#define MODULE_AUTHOR(x)
#define MODULE_DESCRIPTION(x)
#define MODULE_LICENSE(x)
#define MODULE_DEVICE_TABLE(type, name)

int shim_module_init(void);
void shim_module_exit(void);

#ifdef __cplusplus
}
#endif

#endif
