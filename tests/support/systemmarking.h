// A drive-layer backend that marks one drive as holding the running system.
#pragma once

#include "osdrive.h"

#include <memory>

class SystemMarkingBackend : public osdrive::Backend {
public:
    SystemMarkingBackend(std::shared_ptr<osdrive::Backend> inner, int systemDrive)
        : inner_(std::move(inner)), systemDrive_(systemDrive) {}
    std::unique_ptr<osdrive::Drive> open(int n) override { return inner_->open(n); }
    bool holdsRunningSystem(int n) override { return n == systemDrive_; }

private:
    std::shared_ptr<osdrive::Backend> inner_;
    int systemDrive_;
};
