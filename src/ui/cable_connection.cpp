// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/cable_connection.h"

#include "cables/cable_kinds.h"
#include "cables/cable_open.h"
#include "link/link_state.h"
#include "transfer/usb_transfers.h"

namespace quenbix::ui {

CableConnection::CableConnection() = default;
CableConnection::~CableConnection() = default;

bool CableConnection::IsPortChoice(const std::string& choice) {
    return choice.empty() || choice == "port" || choice.rfind("port:", 0) == 0;
}

vcalc::VirtualCalculator* CableConnection::Calculator() const {
    return current_ && current_->virtualCable ? current_->virtualCable->calculator.get() : nullptr;
}

std::string CableConnection::Name() const {
    return port_ ? port_->Name() : bytes_ ? bytes_->Name() : usb_ ? usb_->Name() : std::string();
}

void CableConnection::ReleaseRetired() {
    retired_.clear();
}

bool CableConnection::Open(const std::string& choice, LinkState& s, std::string& error) {
    if (current_) retired_.push_back(std::move(current_));
    port_ = nullptr;
    bytes_ = nullptr;
    usb_ = nullptr;
    s.Port = nullptr;
    s.Bytes = nullptr;
    s.Usb = nullptr;
    choice_ = choice;

    auto opened = std::make_unique<Opened>();
    const CableKind* kind = FindCableKind(choice);
    const std::string argument = CableArgument(choice);
    if (IsPortChoice(choice)) {
        // The port's addresses hold even when it cannot be opened (writes then go nowhere).
        SelectPort(s);
        CableOpenResult r = OpenPortCable(s.PortNum);
        if (!r.port) {
            error = r.error;
            return false;
        }
        opened->backend = std::move(r.port);
    } else if (kind && kind->prefix == "virtual") {
        const auto model = vcalc::ParseModel(argument);
        const std::string key = model ? vcalc::ModelName(*model) : argument;
        auto& kept = virtuals_[key];
        if (!kept) {
            auto made = std::make_unique<vcalc::VirtualCable>();
            if (!vcalc::OpenVirtualCable(argument, *made, error)) {
                virtuals_.erase(key);
                return false;
            }
            kept = std::move(made);
        }
        opened->virtualCable = kept.get();
        // The cable knows which calculator is at its end: the screen shot asks it by its ID.
        SetCalcModel(s, kept->calculator->model());
    } else if (kind && (kind->prefix == "device" || kind->prefix == "socket" ||
                        kind->prefix == "gray" || kind->prefix == "silverlink")) {
        CableChoice c;
        c.kind = kind->prefix == "device"   ? CableChoice::Kind::Device
                 : kind->prefix == "socket" ? CableChoice::Kind::Socket
                 : kind->prefix == "gray"   ? CableChoice::Kind::Gray
                                            : CableChoice::Kind::SilverLink;
        if (argument.empty() && c.kind != CableChoice::Kind::SilverLink) {
            error = "Name the " +
                    std::string(c.kind == CableChoice::Kind::Socket ? "socket" : "device file") +
                    " of the cable.";
            return false;
        }
        c.portNum = s.PortNum;
        c.path = argument;
        CableOpenResult r = OpenCable(c);
        if (!r.port && !r.bytes) {
            error = r.error.empty() ? "The cable " + choice + " could not be opened." : r.error;
            return false;
        }
        opened->backend = std::move(r.port);
        opened->bytes = std::move(r.bytes);
    } else if (kind && kind->prefix == "virtual-usb") {
        const auto model = dusb::ParseUsbModel(argument);
        if (!model) {
            error = "Unknown virtual USB calculator '" + argument + "': choose " +
                    dusb::UsbModelNames() + ".";
            return false;
        }
        auto& kept = virtualUsbs_[dusb::UsbSpecOf(*model).name];
        if (!kept) kept = std::make_unique<vcalc::UsbCalculator>(*model);
        opened->virtualUsb = kept.get();
        SetCalcModel(s, ModelOf(*model));
    } else if (kind && (kind->prefix == "usb" || kind->prefix == "usbsock")) {
        CableChoice c;
        c.kind =
            kind->prefix == "usb" ? CableChoice::Kind::UsbCalculator : CableChoice::Kind::UsbSocket;
        c.path = argument;
        CableOpenResult r = OpenCable(c);
        if (!r.usb) {
            error = r.error.empty() ? "The cable " + choice + " could not be opened." : r.error;
            return false;
        }
        opened->usb = std::move(r.usb);
        // Which calculator it is, is asked of it at the first transfer.
        SetCalcModel(s, Model::Ti85);
    } else {
        error = kind ? "The desktop program cannot open a " + std::string(kind->label) +
                           " yet; use quenbix-cli --cable " + std::string(kind->prefix) + "."
                     : "Unknown cable '" + choice + "'.";
        return false;
    }
    if (opened->usb || opened->virtualUsb) {
        usb_ = opened->usb ? opened->usb.get() : static_cast<UsbPipe*>(opened->virtualUsb);
        current_ = std::move(opened);
        s.Usb = usb_;
        return true;
    }
    if (opened->bytes) {
        bytes_ = opened->bytes.get();
    } else {
        port_ = opened->backend ? opened->backend.get()
                                : static_cast<PortBackend*>(opened->virtualCable->line.get());
    }
    current_ = std::move(opened);
    s.Port = port_;
    s.Bytes = bytes_;
    SelectPort(s);
    return true;
}

} // namespace quenbix::ui
