// A function that sees the events of one object before the object does: the window's
// handlers for events that Qt has no signal for (a button pressed over the list, a control
// losing the focus, a typed character). The hook lives as long as the object.
#pragma once

#include <QEvent>
#include <QFocusEvent>
#include <QObject>
#include <functional>
#include <utility>

namespace flvx {

class EventHook : public QObject {
 public:
  // Returns true when the event is handled and must not reach the object.
  using Handler = std::function<bool(QEvent*)>;

  EventHook(QObject* target, Handler handler) : QObject(target), handler_(std::move(handler)) {
    target->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return watched == parent() && handler_(event);
  }

 private:
  Handler handler_;
};

// Installs `handler` on `target`.
inline void OnEvent(QObject* target, EventHook::Handler handler) {
  new EventHook(target, std::move(handler));
}

// Runs `handler` when `target` loses the focus to another control of the program's
// windows; a switch to another window or a popup menu is no loss of focus.
inline void OnLostFocus(QObject* target, std::function<void()> handler) {
  OnEvent(target, [handler = std::move(handler)](QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) handler();
    }
    return false;
  });
}

}  // namespace flvx
