// Getter and setter of an image attribute of a control, under the control's lock; the setter
// redraws when the image changed (private to the controls' sources).
#pragma once

#define QUIL_IMAGE_PROPERTY(Class, Getter, Setter, field) \
  std::wstring Class::Getter() const {                    \
    auto lock = Lock();                                   \
    return field;                                         \
  }                                                       \
  void Class::Setter(const std::wstring& image) {         \
    {                                                     \
      auto lock = Lock();                                 \
      if (field == image) return;                         \
      field = image;                                      \
    }                                                     \
    Invalidate();                                         \
  }
