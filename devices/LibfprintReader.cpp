// The library's headers come first: GLib names a member "signals", which Qt's keyword would rewrite.
#include <fprint.h>

#include "LibfprintReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace {

// Presses the control collects; when the reader identifies first, press one is the duplicate
// check's scan and presses two and three enrol.
constexpr int kPresses = 3;
constexpr int kOpenLimitMs = 10000;
constexpr int kCancelLimitMs = 5000;

} // namespace

// Shared through shared_ptr by the reader and every pending library call; operations is raised
// before each call starts and lowered in its completion, and waits poll it back to zero.
struct LibfprintReader::State {
    FpContext* context = nullptr;
    FpDevice* device = nullptr;
    GCancellable* cancellable = nullptr;
    bool opened = false;
    int operations = 0; // asynchronous calls still to complete

    // Stored prints as the windows gave them; those this device can identify, as bytes and as the
    // library's objects in the same order.
    QList<QByteArray> storedPrints;
    QList<QByteArray> storedBytes;
    GPtrArray* gallery = nullptr;
    // Position in gallery and storedBytes of the print identify matched; -1 when none.
    int matchedIndex = -1;

    bool identifyFirst = false;
    QList<int>
        stagesForPress; // completed enrolment stages that finish each press (press 1 unused when identifying)
    // pressesReady counts presses the library has finished; pressesTaken those capture has handed
    // out; a press waits while ready exceeds taken.
    int pressesReady = 0;
    int pressesTaken = 0;
    QList<QImage> pressImages;
    QImage lastImage;
    FpPrint* enrolled = nullptr;
    bool failed = false;
    QString error;

    ~State() {
        if (enrolled)
            g_object_unref(enrolled);
        if (gallery)
            g_ptr_array_unref(gallery);
        if (cancellable)
            g_object_unref(cancellable);
        if (device)
            g_object_unref(device);
        if (context)
            g_object_unref(context);
    }

    // A null error still fails, with a general message.
    void fail(GError* e) {
        failed = true;
        error = e ? QString::fromUtf8(e->message) : QStringLiteral("The reader failed");
    }

    // Rebuilt each time capture starts; the array's free function releases each print with it.
    // E.g. three stored prints with the second from another reader leave two in the gallery and
    // the first and third in storedBytes.
    void loadGallery() {
        if (gallery)
            g_ptr_array_unref(gallery);
        gallery = g_ptr_array_new_with_free_func(g_object_unref);
        storedBytes.clear();
        for (const QByteArray& bytes : storedPrints) {
            FpPrint* print = fp_print_deserialize(reinterpret_cast<const guchar*>(bytes.constData()),
                                                  gsize(bytes.size()), nullptr);
            // Damaged prints, and those of another kind of reader, cannot be this finger.
            if (!print || !fp_print_compatible(print, device)) {
                if (print)
                    g_object_unref(print);
                continue;
            }
            g_ptr_array_add(gallery, print);
            storedBytes.append(bytes);
        }
    }

    // pressImages holds kPresses null images until presses fill them; capture shows a placeholder
    // for any still null.
    void resetPresses() {
        matchedIndex = -1;
        pressesReady = 0;
        pressesTaken = 0;
        pressImages = QList<QImage>(kPresses);
        lastImage = QImage();
        if (enrolled)
            g_object_unref(enrolled);
        enrolled = nullptr;
        failed = false;
        error.clear();
    }
};

namespace {

using State = LibfprintReader::State;

// Each asynchronous call holds the state until its completion runs, so a reader closed meanwhile never
// leaves a callback without it.
using Holder = std::shared_ptr<State>;

// data is a heap Holder made when the call started; each completion reads through it, then deletes
// it, giving up its share of State.
Holder& held(gpointer data) {
    return *static_cast<Holder*>(data);
}

// Dispatches at most 64 pending events of GLib's default context without blocking, so a busy
// library cannot keep the caller here.
void pumpLibrary() {
    for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

// Waits, keeping the windows painting, until `done` or the limit.
bool waitUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer waited;
    waited.start();
    // On the limit it returns false while the library call may still be pending; its holder keeps
    // the state alive until it completes.
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        pumpLibrary();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done())
            QThread::msleep(2);
    }
    return true;
}

QImage imageOf(FpPrint* print) {
    FpImage* image = print ? fp_print_get_image(print) : nullptr;
    if (!image)
        return {};
    gsize length = 0;
    const guchar* data = fp_image_get_data(image, &length);
    const int width = int(fp_image_get_width(image));
    const int height = int(fp_image_get_height(image));
    // Data shorter than width times height is rejected; rows are read at a stride of width, and
    // copy() detaches the picture from the library's buffer.
    if (!data || width <= 0 || height <= 0 || length < gsize(width) * gsize(height))
        return {};
    return QImage(data, width, height, width, QImage::Format_Grayscale8).copy();
}

// Devices that give no picture still show that the press was taken.
QImage placeholderImage() {
    QImage image(256, 360, QImage::Format_Grayscale8);
    image.fill(0xF0);
    return image;
}

void openDone(GObject* source, GAsyncResult* result, gpointer data) {
    State& s = *held(data);
    GError* error = nullptr;
    s.opened = fp_device_open_finish(FP_DEVICE(source), result, &error);
    if (!s.opened)
        s.fail(error);
    g_clear_error(&error);
    --s.operations;
    // Deleted last, after the state is no longer touched, since this holder may be the state's
    // last owner.
    delete static_cast<Holder*>(data);
}

void closeDone(GObject* source, GAsyncResult* result, gpointer data) {
    State& s = *held(data);
    fp_device_close_finish(FP_DEVICE(source), result, nullptr);
    s.opened = false;
    --s.operations;
    delete static_cast<Holder*>(data);
}

// Marks every press whose stage threshold is reached, but never the last, which only enrolDone
// marks once the print exists. E.g. five stages without identify give thresholds {2,4,5}: stage 2
// readies press one, stage 4 press two, and stage 5 leaves press three to enrolDone.
void markPressesUpTo(State& s, int completedStages) {
    const int last = kPresses - 1;
    while (s.pressesReady < last && s.stagesForPress[s.pressesReady] <= completedStages) {
        s.pressImages[s.pressesReady] = s.lastImage;
        ++s.pressesReady;
    }
}

void enrolProgress(FpDevice*, gint completedStages, FpPrint* print, gpointer data, GError* error) {
    State& s = *held(data);
    if (error) // a scan to repeat ("finger not centred" and the like): the device asks again by itself
        return;
    // Kept so the press a later stage completes, or enrolDone's last press, gets this scan's
    // picture.
    s.lastImage = imageOf(print);
    markPressesUpTo(s, completedStages);
}

void enrolDone(GObject* source, GAsyncResult* result, gpointer data) {
    State& s = *held(data);
    GError* error = nullptr;
    // A cancelled enrolment, as enableCapture(false) causes, is no failure.
    FpPrint* print = fp_device_enroll_finish(FP_DEVICE(source), result, &error);
    if (print) {
        s.enrolled = print;
        s.pressImages[kPresses - 1] = s.lastImage;
        s.pressesReady = kPresses;
    } else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        s.fail(error);
    }
    g_clear_error(&error);
    --s.operations;
    delete static_cast<Holder*>(data);
}

void identifyDone(GObject* source, GAsyncResult* result, gpointer data) {
    State& s = *held(data);
    GError* error = nullptr;
    FpPrint* match = nullptr;
    FpPrint* scanned = nullptr;
    // The match is found in the gallery by identity or print equality; with no match matchedIndex
    // stays -1, yet the scan still counts as press one.
    if (fp_device_identify_finish(FP_DEVICE(source), result, &match, &scanned, &error)) {
        for (guint i = 0; match && i < s.gallery->len; ++i) {
            auto* stored = static_cast<FpPrint*>(g_ptr_array_index(s.gallery, i));
            if (stored == match || fp_print_equal(stored, match)) {
                s.matchedIndex = int(i);
                break;
            }
        }
        s.pressImages[0] = imageOf(scanned);
        s.pressesReady = 1;
    } else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        s.fail(error);
    }
    // The gallery keeps its own references; these two are released here.
    if (match)
        g_object_unref(match);
    if (scanned)
        g_object_unref(scanned);
    g_clear_error(&error);
    --s.operations;
    delete static_cast<Holder*>(data);
}

// One holder serves as the data of both progress and completion; only enrolDone deletes it, so
// every progress callback finds it alive.
void startEnrolment(const std::shared_ptr<State>& state) {
    State& s = *state;
    ++s.operations;
    auto* holder = new Holder(state);
    fp_device_enroll(s.device, fp_print_new(s.device), s.cancellable, enrolProgress, holder, nullptr,
                     enrolDone, holder);
}

} // namespace

LibfprintReader::LibfprintReader() : m_state(std::make_shared<State>()) {}

LibfprintReader::~LibfprintReader() {
    close();
}

// Opens the first attached device once; the context and device are kept across opens, and an open
// device returns true at once.
bool LibfprintReader::open() {
    State& s = *m_state;
    s.resetPresses();
    if (!s.context)
        s.context = fp_context_new();
    if (!s.device) {
        GPtrArray* devices = fp_context_get_devices(s.context);
        if (!devices || devices->len == 0) {
            s.error = QStringLiteral("No fingerprint reader attached");
            return false;
        }
        s.device = FP_DEVICE(g_object_ref(g_ptr_array_index(devices, 0)));
    }
    if (s.opened)
        return true;
    if (!s.cancellable)
        s.cancellable = g_cancellable_new();
    ++s.operations;
    fp_device_open(s.device, s.cancellable, openDone, new Holder(m_state));
    // On timeout the call is cancelled and reported; its completion may still run later against
    // the held state.
    if (!waitUntil([&s] { return s.operations == 0; }, kOpenLimitMs)) {
        g_cancellable_cancel(s.cancellable);
        s.error = QStringLiteral("The fingerprint reader does not answer");
        return false;
    }
    return s.opened;
}

void LibfprintReader::close() {
    State& s = *m_state;
    // Cancels any capture first, so no call is pending when the device closes.
    enableCapture(false);
    if (!s.opened || !s.device)
        return;
    ++s.operations;
    fp_device_close(s.device, nullptr, closeDone, new Holder(m_state));
    waitUntil([&s] { return s.operations == 0; }, kCancelLimitMs);
}

bool LibfprintReader::info(int& number, QString& message) {
    const State& s = *m_state;
    if (!s.opened)
        return false;
    number = 1; // three presses
    message = QString::fromUtf8(fp_device_get_name(s.device));
    return true;
}

void LibfprintReader::enableCapture(bool on) {
    State& s = *m_state;
    // A cancelled GCancellable stays cancelled, so after the pending calls finish it is replaced
    // for the next ones.
    if (s.operations > 0 && s.cancellable) {
        g_cancellable_cancel(s.cancellable);
        waitUntil([&s] { return s.operations == 0; }, kCancelLimitMs);
        g_object_unref(s.cancellable);
        s.cancellable = g_cancellable_new();
    }
    if (!on || !s.opened)
        return;
    s.resetPresses();
    s.loadGallery();
    // At least one stage, so the spread below always has a count to divide.
    const int stages = std::max(1, fp_device_get_nr_enroll_stages(s.device));
    // Identify first only when the device can identify and at least one stored print fits it.
    s.identifyFirst =
        fp_device_has_feature(s.device, FP_DEVICE_FEATURE_IDENTIFY) && s.gallery && s.gallery->len > 0;
    // The enrolment's stages, spread evenly over the presses that enrol.
    const int enrolling = s.identifyFirst ? kPresses - 1 : kPresses;
    s.stagesForPress.clear();
    if (s.identifyFirst)
        s.stagesForPress.append(0);
    for (int k = 1; k <= enrolling; ++k)
        s.stagesForPress.append((stages * k + enrolling - 1) / enrolling);
    if (!s.identifyFirst) {
        startEnrolment(m_state);
        return;
    }
    ++s.operations;
    fp_device_identify(s.device, s.gallery, s.cancellable, nullptr, nullptr, nullptr, identifyDone,
                       new Holder(m_state));
}

bool LibfprintReader::fingerPresent() {
    pumpLibrary();
    const State& s = *m_state;
    // A failure also reads as present, so a poll for a finger ends and the following capture
    // returns false.
    return s.failed || s.pressesReady > s.pressesTaken;
}

bool LibfprintReader::capture(QImage& image) {
    pumpLibrary();
    State& s = *m_state;
    if (s.failed || s.pressesReady <= s.pressesTaken)
        return false;
    image = s.pressImages.value(s.pressesTaken);
    if (image.isNull())
        image = placeholderImage();
    ++s.pressesTaken;
    // Enrolment starts only once the identify scan is taken, so the scan and the enrolment never
    // run at once.
    if (s.pressesTaken == 1 && s.identifyFirst) {
        // The duplicate check's scan is taken; the enrolment proper begins with the next press.
        startEnrolment(m_state);
    }
    return true;
}

bool LibfprintReader::extract(const QImage&, int index, QList<qint32>& words) {
    if (index < 0 || index >= m_state->pressesTaken)
        return false;
    // Only taken presses have a number; index 0 gives {1}.
    words = {index + 1}; // the press is the library's to keep; the control only needs to know it was taken
    return true;
}

bool LibfprintReader::match(const QList<qint32>&, const QList<qint32>&) {
    return false; // terminal templates are no prints of this reader
}

bool LibfprintReader::merge(const QList<QList<qint32>>&, QList<qint32>&) {
    return false;
}

void LibfprintReader::setStoredPrints(const QList<QByteArray>& prints) {
    m_state->storedPrints = prints;
}

bool LibfprintReader::storedPrintMatched(const QByteArray& print) const {
    const State& s = *m_state;
    // True only when identify matched and the given print's bytes are those at the matched
    // position.
    return s.matchedIndex >= 0 && s.storedBytes.value(s.matchedIndex) == print;
}

bool LibfprintReader::enrolledPrint(QByteArray& print) const {
    const State& s = *m_state;
    if (!s.enrolled)
        return false;
    guchar* data = nullptr;
    gsize length = 0;
    if (!fp_print_serialize(s.enrolled, &data, &length, nullptr))
        return false;
    print = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
    // The library's buffer is freed once its bytes are copied.
    g_free(data);
    return true;
}

QString LibfprintReader::lastError() const {
    return m_state->error;
}

bool LibfprintReader::wantsFinger() const {
    const State& s = *m_state;
    // True only while a library call runs and the device says it needs a finger.
    return s.device && s.operations > 0 && (fp_device_get_finger_status(s.device) & FP_FINGER_STATUS_NEEDED);
}
