#include "kernel_shim_host.h"
#include "sysfs_extras.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace orvex::test::kernel {

namespace {

static_assert(offsetof(device_attribute, attr) == 0, "sysfs hands the show and store the attribute");

struct Machine {
    std::mutex lock;
    PortSmc *smc = nullptr;
    Dmi dmi;
    std::vector<Attribute> files;
    platform_driver *driver = nullptr;
    bool hwmon = false;
    // Delays as long as the kernel's, else a thousandth of them.
    bool realTiming = false;
    // What the kernel runs on its own: the accelerometer's poll, the
    // keyboard backlight's LED and the work its brightness queues.
    void (*poll)(input_dev *) = nullptr;
    input_dev *motion = nullptr;
    unsigned pollMilliseconds = 0;
    led_classdev *backlight = nullptr;
    work_struct *queued = nullptr;
    std::thread traffic;
    std::atomic<bool> trafficStops{false};
};

Machine &machine() {
    static Machine m;
    return m;
}

// The device folder's file called `name`; the caller holds the lock.
std::vector<Attribute>::iterator fileNamed(const std::string &name) {
    auto &files = machine().files;
    return std::find_if(files.begin(), files.end(), [&](const Attribute &file) { return file.name == name; });
}

void sleepNanoseconds(unsigned long ns) {
    timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    nanosleep(&t, nullptr);
}

// A delay of `us` microseconds, at its real length or scaled down.
void delayMicroseconds(unsigned long us) { sleepNanoseconds(machine().realTiming ? us * 1000 : us); }

const std::string *dmiField(unsigned char slot) {
    switch (slot) {
    case DMI_BOARD_VENDOR:
    case DMI_SYS_VENDOR: return &machine().dmi.boardVendor;
    case DMI_PRODUCT_NAME: return &machine().dmi.productName;
    default: return nullptr;
    }
}

}  // namespace

void attach(PortSmc &smc, const Dmi &dmi, bool realTiming) {
    machine().smc = &smc;
    machine().dmi = dmi;
    machine().realTiming = realTiming;
}

std::vector<Attribute> attributes() {
    std::lock_guard guard(machine().lock);
    return machine().files;
}

std::optional<Attribute> attribute(const std::string &name) {
    std::lock_guard guard(machine().lock);
    auto file = fileNamed(name);
    if (file == machine().files.end()) return std::nullopt;
    return *file;
}

std::string hwmonName() {
    std::lock_guard guard(machine().lock);
    return machine().hwmon ? "hwmon" + std::to_string(kDefaultHwmon) : "";
}

namespace {

// Runs the work the driver queued, as the kernel's worker thread would.
void runQueuedWork() {
    work_struct *work = nullptr;
    {
        std::lock_guard guard(machine().lock);
        std::swap(work, machine().queued);
    }
    if (work) work->func(work);
}

// What a running machine does beside our reads, each through the driver's
// own functions and so its mutex: the input core polls the accelerometer at
// the driver's interval (50 ms), a light daemon reads `light` every 100 ms,
// and the keyboard backlight is set every 200 ms, its work run at once.
void trafficLoop() {
    Machine &m = machine();
    std::optional<Attribute> light = attribute("light");
    unsigned brightness = 0;
    const auto tick = std::chrono::milliseconds(m.pollMilliseconds ? m.pollMilliseconds : 50);
    for (unsigned n = 0; !m.trafficStops; ++n) {
        if (m.poll && m.motion) m.poll(m.motion);
        if (light && n % 2 == 0) {
            char page[PAGE_SIZE] = {};
            static device nobody{};
            light->attribute->show(&nobody, light->attribute, page);
        }
        if (m.backlight && m.backlight->brightness_set && n % 4 == 0) {
            m.backlight->brightness_set(m.backlight, static_cast<led_brightness>(brightness++ % 256));
            runQueuedWork();
        }
        std::this_thread::sleep_for(tick);
    }
}

}  // namespace

void startTraffic() { machine().traffic = std::thread(trafficLoop); }

void stopTraffic() {
    machine().trafficStops = true;
    if (machine().traffic.joinable()) machine().traffic.join();
}

}  // namespace orvex::test::kernel

using orvex::test::kernel::machine;

extern "C" {

void shim_log(const char *level, const char *fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::string line(text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    std::fprintf(stderr, "kernel %s: %s\n", level, line.c_str());
}

int scnprintf(char *buf, size_t size, const char *fmt, ...) {
    if (size == 0) return 0;
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, size, fmt, args);
    va_end(args);
    if (n < 0) return 0;
    return static_cast<size_t>(n) >= size ? static_cast<int>(size - 1) : n;
}

int sysfs_emit(char *buf, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, PAGE_SIZE, fmt, args);
    va_end(args);
    if (n < 0) return 0;
    return n >= PAGE_SIZE ? PAGE_SIZE - 1 : n;
}

// As the kernel parses: an optional '+', a "0x" or "0" prefix only where the
// base asks for it, at least one digit, then at most one newline; no blanks,
// no sign '-'. -ERANGE on overflow.
int kstrtoul(const char *s, unsigned int base, unsigned long *res) {
    if (*s == '+') ++s;
    if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    if (base == 0) {
        base = 10;
        if (s[0] == '0') {
            base = (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2])) ? 16 : 8;
            if (base == 16) s += 2;
        }
    }
    unsigned long value = 0;
    const char *digits = s;
    for (; *s; ++s) {
        unsigned digit;
        if (*s >= '0' && *s <= '9')
            digit = static_cast<unsigned>(*s - '0');
        else if ((*s | 0x20) >= 'a' && (*s | 0x20) <= 'z')
            digit = static_cast<unsigned>((*s | 0x20) - 'a' + 10);
        else
            break;
        if (digit >= base) break;
        if (value > (~0UL - digit) / base) return -ERANGE;
        value = value * base + digit;
    }
    if (s == digits) return -EINVAL;
    if (*s == '\n') ++s;
    if (*s) return -EINVAL;
    *res = value;
    return 0;
}

void *kcalloc(size_t n, size_t size, int) { return calloc(n, size); }
void kfree(const void *ptr) { free(const_cast<void *>(ptr)); }

void mutex_lock(struct mutex *m) { pthread_mutex_lock(&m->lock); }
void mutex_unlock(struct mutex *m) { pthread_mutex_unlock(&m->lock); }

// A range sleep takes its maximum, as the kernel's timer slack lets it on an
// idle machine: the longest wait the driver can have.
void usleep_range(unsigned long, unsigned long max) { orvex::test::kernel::delayMicroseconds(max); }
void udelay(unsigned long usecs) { orvex::test::kernel::delayMicroseconds(usecs); }
void msleep(unsigned int msecs) { orvex::test::kernel::delayMicroseconds(msecs * 1000UL); }

u8 inb(unsigned long port) { return machine().smc->in(port); }
void outb(u8 value, unsigned long port) { machine().smc->out(value, port); }

struct resource *request_region(unsigned long start, unsigned long n, const char *) {
    static struct resource region;
    region = {start, n};
    return &region;
}
void release_region(unsigned long, unsigned long) {}

int sysfs_create_file(struct kobject *, const struct attribute *attr) {
    std::lock_guard guard(machine().lock);
    if (orvex::test::kernel::fileNamed(attr->name) != machine().files.end()) return -EEXIST;
    auto *device = reinterpret_cast<device_attribute *>(const_cast<attribute *>(attr));
    machine().files.push_back({attr->name, attr->mode, device});
    return 0;
}

void sysfs_remove_file(struct kobject *, const struct attribute *attr) {
    std::lock_guard guard(machine().lock);
    if (auto file = orvex::test::kernel::fileNamed(attr->name); file != machine().files.end())
        machine().files.erase(file);
}

// Registering a device whose name a registered driver has probes it, as the
// platform bus does.
int platform_driver_register(struct platform_driver *driver) {
    machine().driver = driver;
    return 0;
}
void platform_driver_unregister(struct platform_driver *) { machine().driver = nullptr; }

struct platform_device *platform_device_register_simple(const char *name, int id, const void *, unsigned int) {
    auto *device = new platform_device{name, id, {nullptr, {}}};
    platform_driver *driver = machine().driver;
    if (driver && driver->probe && std::string(driver->driver.name) == name) driver->probe(device);
    return device;
}

void platform_device_unregister(struct platform_device *pdev) { delete pdev; }

struct device *hwmon_device_register(struct device *dev) {
    std::lock_guard guard(machine().lock);
    machine().hwmon = true;
    return dev;
}
void hwmon_device_unregister(struct device *) {
    std::lock_guard guard(machine().lock);
    machine().hwmon = false;
}

// A match's strings must all be found in the machine's; the list ends at a
// match without fields; a callback returning non-zero stops the walk.
int dmi_check_system(const struct dmi_system_id *list) {
    int count = 0;
    for (const dmi_system_id *d = list; d->matches[0].slot != DMI_NONE; ++d) {
        bool matches = true;
        for (const dmi_strmatch &m : d->matches) {
            if (m.slot == DMI_NONE) break;
            const std::string *field = orvex::test::kernel::dmiField(m.slot);
            if (!field || field->find(m.substr) == std::string::npos) {
                matches = false;
                break;
            }
        }
        if (!matches) continue;
        ++count;
        if (d->callback && d->callback(d)) break;
    }
    return count;
}

struct input_dev *input_allocate_device(void) {
    return new input_dev{};
}
void input_free_device(struct input_dev *dev) { delete dev; }
void input_set_abs_params(struct input_dev *, unsigned int, int, int, int, int) {}
int input_setup_polling(struct input_dev *, void (*poll)(struct input_dev *)) {
    machine().poll = poll;
    return 0;
}
void input_set_poll_interval(struct input_dev *, unsigned int interval) { machine().pollMilliseconds = interval; }
int input_register_device(struct input_dev *dev) {
    machine().motion = dev;
    return 0;
}
void input_unregister_device(struct input_dev *dev) {
    machine().motion = nullptr;
    delete dev;
}
void input_report_abs(struct input_dev *, unsigned int, int) {}
void input_sync(struct input_dev *) {}

int led_classdev_register(struct device *parent, struct led_classdev *led_cdev) {
    led_cdev->dev = parent;
    machine().backlight = led_cdev;
    return 0;
}
void led_classdev_unregister(struct led_classdev *) { machine().backlight = nullptr; }

struct workqueue_struct *create_singlethread_workqueue(const char *) {
    return new workqueue_struct{};
}
void destroy_workqueue(struct workqueue_struct *wq) { delete wq; }
// Kept for the traffic thread to run; false when it is already queued.
bool queue_work(struct workqueue_struct *, struct work_struct *work) {
    std::lock_guard guard(machine().lock);
    if (machine().queued == work) return false;
    machine().queued = work;
    return true;
}

}  // extern "C"
