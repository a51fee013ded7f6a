#pragma once

#include "platform/time/Scheduler.h"
#include "platform/windows/ScreenCapture.h"

#include <QObject>

#include <chrono>

// A screen that answers each capture after `delay` on the shared scheduler (fake time in tests)
// with `picture` (a grey image of the asked size by default). Installed as the shared one while it
// lives; records every request.
class FakeScreenCapture final : public ScreenCapture {
public:
    FakeScreenCapture() { ScreenCapture::setShared(this); }
    ~FakeScreenCapture() override { ScreenCapture::setShared(nullptr); }
    FakeScreenCapture(const FakeScreenCapture &) = delete;
    FakeScreenCapture &operator=(const FakeScreenCapture &) = delete;

    [[nodiscard]] bool isAvailable() const override { return available; }
    void capture(const Request &request, Completion done) override
    {
        requests.append(request);
        Picture answer = picture;
        if (answer && answer->isNull()) {
            QImage grey(request.size.isEmpty() ? request.rect.size() : request.size, QImage::Format_ARGB32_Premultiplied);
            grey.fill(QColor(0x80, 0x80, 0x80));
            answer = grey;
        }
        Scheduler::shared().after(delay, &m_context, [done = std::move(done), answer] { done(answer); });
    }

    bool available = true;
    std::chrono::milliseconds delay{30};
    Picture picture = QImage(); // a null image: grey of the asked size; none: the capture fails
    QList<Request> requests;

private:
    QObject m_context;
};
