#pragma once
// An object that a statement arena or a result holder owns and deletes
// through its virtual destructor when the statement's work is released.
namespace trelun {

class OwnedObject {
 public:
  virtual ~OwnedObject() = default;
};

}  // namespace trelun
