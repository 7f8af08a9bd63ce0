// The component base's asynchronous reads: a record per property name, notices bound to
// the control's liveness and to the read's serial number, so that a notice of a read that
// was cancelled or replaced, or of a control that is gone, is dropped.
#include "host/forms/user_control.h"

namespace host::forms {

UserControl::~UserControl() {
  asyncAlive_.reset();
  for (auto& [name, read] : asyncReads_) read.downloader->cancel(read.transfer);
}

void UserControl::AsyncRead(const std::string& target, const std::string& propertyName, uint32_t options) {
  CancelAsyncRead(propertyName);
  loop::MessageLoop& loop = Loop();
  AsyncReadRecord read;
  read.downloader = net::Downloader::current();
  read.serial = ++asyncSerial_;
  read.target = target;
  std::weak_ptr<char> alive = asyncAlive_;
  read.transfer = read.downloader->start(
      target, options, loop, [this, alive, propertyName, serial = read.serial](net::Notice& n) {
        if (alive.expired()) return;
        DeliverAsyncNotice(propertyName, serial, n);
      });
  asyncReads_[propertyName] = std::move(read);
}

void UserControl::CancelAsyncRead(const std::string& propertyName) {
  auto it = asyncReads_.find(propertyName);
  if (it == asyncReads_.end()) return;
  const AsyncReadRecord read = std::move(it->second);
  asyncReads_.erase(it);
  read.downloader->cancel(read.transfer);
}

void UserControl::DeliverAsyncNotice(const std::string& propertyName, uint64_t serial, net::Notice& n) {
  auto it = asyncReads_.find(propertyName);
  if (it == asyncReads_.end() || it->second.serial != serial) return;
  AsyncProperty p;
  p.PropertyName = propertyName;
  p.Target = it->second.target;
  if (n.kind == net::Notice::Kind::Complete || n.status == net::kStatusError) asyncReads_.erase(it);
  p.StatusCode = n.status;
  p.BytesRead = n.bytesRead;
  p.BytesMax = n.bytesMax;
  p.Value = std::move(n.value);
  p.FromCache = n.fromCache;
  p.CacheOffer = std::move(n.cacheOffer);
  p.Status = n.error;
  // The handler may cancel, start another read or destroy the control: nothing of this
  // control is touched after it.
  if (n.kind == net::Notice::Kind::Complete) OnAsyncReadComplete(p);
  else OnAsyncReadProgress(p);
}

}  // namespace host::forms
