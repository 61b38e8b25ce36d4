// What the recommended-apps dialog tells whoever opened it, so the dialog knows nothing of the
// class that fetches recommendations and owns their setting.
#pragma once

class IRecommendDialogHost {
 public:
  // The person ticked (false) or cleared (true) "连接后不再推荐": whether apps are offered
  // after the phone's next connects. On the dialog's thread.
  virtual void SetRecommendOnConnect(bool on) = 0;

 protected:
  ~IRecommendDialogHost() = default;
};
