// sip::Stack video devices and the local preview: the cameras of mediastreamer's camera
// manager, the camera that calls send, and a preview graph of our own whose display filter
// (MSExtDisplay) hands each picture to us instead of drawing it into a window.
#include "sip/StackImpl.h"

#include "platform/Log.h"

#include <mediastreamer2/mediastream.h>
#include <mediastreamer2/msextdisplay.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/mswebcam.h>

#include <algorithm>
#include <mutex>

namespace sip {

struct VideoPreviewSlot {
    VideoStream* stream = nullptr;
    int deviceIndex = -1;
    std::function<void(const VideoFrame&)> onFrame;
    QObject receiver;       // lives on the stack's thread; queued deliveries die with it
    std::mutex lock;        // guards latest and posted (the media ticker writes them)
    VideoFrame latest;
    bool posted = false;
};

void VideoPreviewDeleter::operator()(VideoPreviewSlot* slot) const
{
    if (slot && slot->stream)
        video_preview_stop(slot->stream);  // joins the ticker: no picture arrives after this
    delete slot;
}

namespace {

std::vector<MSWebCam*> cameras(LinphoneCore* core)
{
    std::vector<MSWebCam*> result;
    MSWebCamManager* manager = ms_factory_get_web_cam_manager(linphone_core_get_ms_factory(core));
    for (const MSList* it = ms_web_cam_manager_get_list(manager); it; it = it->next)
        result.push_back(static_cast<MSWebCam*>(it->data));
    return result;
}

MSWebCam* camera(LinphoneCore* core, int deviceIndex)
{
    if (deviceIndex < 0)
        return ms_web_cam_manager_get_default_cam(
            ms_factory_get_web_cam_manager(linphone_core_get_ms_factory(core)));
    const std::vector<MSWebCam*> list = cameras(core);
    return deviceIndex < static_cast<int>(list.size()) ? list[deviceIndex] : nullptr;
}

uchar clamp255(int v)
{
    return static_cast<uchar>(std::clamp(v, 0, 255));
}

// The display filter receives YUV 4:2:0 planar pictures (BT.601, video range).
VideoFrame toRgb32(const MSPicture& picture)
{
    VideoFrame frame;
    if (picture.w <= 0 || picture.h <= 0 || !picture.planes[0] || !picture.planes[1] || !picture.planes[2])
        return frame;
    frame.width = picture.w;
    frame.height = picture.h;
    frame.pixels.resize(static_cast<qsizetype>(picture.w) * picture.h * 4);
    auto* out = reinterpret_cast<quint32*>(frame.pixels.data());
    for (int y = 0; y < picture.h; ++y) {
        const uint8_t* row = picture.planes[0] + y * picture.strides[0];
        const uint8_t* u = picture.planes[1] + (y / 2) * picture.strides[1];
        const uint8_t* v = picture.planes[2] + (y / 2) * picture.strides[2];
        for (int x = 0; x < picture.w; ++x) {
            const int c = 298 * (row[x] - 16);
            const int d = u[x / 2] - 128;
            const int e = v[x / 2] - 128;
            const uchar r = clamp255((c + 409 * e + 128) >> 8);
            const uchar g = clamp255((c - 100 * d - 208 * e + 128) >> 8);
            const uchar b = clamp255((c + 516 * d + 128) >> 8);
            *out++ = 0xff000000u | (quint32(r) << 16) | (quint32(g) << 8) | b;
        }
    }
    return frame;
}

// Runs on the media ticker's thread, synchronously with the display filter.
void onDraw(void* user, MSFilter*, unsigned int event, void* arg)
{
    if (event != MS_EXT_DISPLAY_ON_DRAW || !arg)
        return;
    auto* slot = static_cast<VideoPreviewSlot*>(user);
    const auto* output = static_cast<const MSExtDisplayOutput*>(arg);
    // The preview feeds the display's first input, which the filter reports as the remote view.
    const MSPicture& picture = output->remote_view.w > 0 ? output->remote_view : output->local_view;
    VideoFrame frame = toRgb32(picture);
    if (frame.pixels.isEmpty())
        return;
    std::scoped_lock guard(slot->lock);
    slot->latest = std::move(frame);
    if (slot->posted)
        return;
    slot->posted = true;
    QMetaObject::invokeMethod(
        &slot->receiver,
        [slot] {
            VideoFrame taken;
            {
                std::scoped_lock inner(slot->lock);
                taken = std::move(slot->latest);
                slot->posted = false;
            }
            // The receiver may stop the preview from here: nothing of slot is used after.
            const auto deliver = slot->onFrame;
            if (deliver && !taken.pixels.isEmpty())
                deliver(taken);
        },
        Qt::QueuedConnection);
}

} // namespace

void Stack::Impl::stopVideoPreview()
{
    preview.reset();
}

std::vector<VideoDevice> Stack::enumVideoDevices() const
{
    std::vector<VideoDevice> result;
    if (!d->running)
        return result;
    int index = 0;
    for (MSWebCam* cam : cameras(d->core)) {
        VideoDevice device;
        device.index = index++;
        device.name = fromUtf8(ms_web_cam_get_string_id(cam));
        device.capture = true;
        device.formatCount = 1;  // the camera converts to what the graph asks
        result.push_back(device);
    }
    return result;
}

int Stack::setVideoCaptureDevice(int deviceIndex)
{
    if (!d->running)
        return ErrNotInitialized;
    MSWebCam* cam = camera(d->core, deviceIndex);
    if (!cam)
        return ErrNotFound;
    if (linphone_core_set_video_device(d->core, ms_web_cam_get_string_id(cam)) != 0)
        return ErrUnknown;
    // Video calls send the camera; a call's own parameters still decide whether it has video.
    linphone_core_enable_video_capture(d->core, TRUE);
    return Success;
}

int Stack::videoPreviewStart(int deviceIndex, std::function<void(const VideoFrame&)> onFrame)
{
    if (!d->running)
        return ErrNotInitialized;
    if (d->preview)
        return ErrBusy;
    MSWebCam* cam = camera(d->core, deviceIndex);
    if (!cam)
        return ErrNotFound;
    std::unique_ptr<VideoPreviewSlot, VideoPreviewDeleter> slot(new VideoPreviewSlot);
    slot->deviceIndex = deviceIndex;
    slot->onFrame = std::move(onFrame);
    slot->stream = video_preview_new(linphone_core_get_ms_factory(d->core));
    if (!slot->stream)
        return ErrNoMemory;
    video_preview_set_display_filter_name(slot->stream, "MSExtDisplay");
    video_preview_set_size(slot->stream, MS_VIDEO_SIZE_QVGA);
    video_preview_start(slot->stream, cam);
    if (!slot->stream->output2 || !slot->stream->source) {
        Log::write(1, "sip", QStringLiteral("The video preview could not start"));
        return ErrUnknown;
    }
    ms_filter_add_notify_callback(slot->stream->output2, onDraw, slot.get(), TRUE);
    d->preview = std::move(slot);
    return Success;
}

int Stack::videoPreviewStop(int deviceIndex)
{
    if (!d->running)
        return ErrNotInitialized;
    if (!d->preview || d->preview->deviceIndex != deviceIndex)
        return ErrNotFound;
    d->stopVideoPreview();
    return Success;
}

bool Stack::videoPreviewRunning(int deviceIndex) const
{
    return d->running && d->preview && d->preview->deviceIndex == deviceIndex;
}

} // namespace sip
