// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcalc/usb_calculator.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "dusb/parameters.h"
#include "files/naming.h"
#include "transfer/file_output.h"
#include "transfer/usb_transfers.h"

namespace quenbix::vcalc {
namespace {

using dusb::Attribute;
using dusb::VirtualType;
namespace attr = dusb::attr;
namespace param = dusb::param;

// How the TI-84 Plus logs show a calculator asking for time: 120000.
constexpr std::uint32_t kDelayValue = 120000;
// The ping values the TI-84 Plus accepts.
constexpr std::uint32_t kLeastPing = 2000;
constexpr std::uint32_t kMostPing = 131071;
// Error codes the virtual calculator answers (the notes' meanings).
constexpr std::uint16_t kErrName = 0x0004; // also for a variable it does not hold (our choice)
constexpr std::uint16_t kErrCommand = 0x0008;
constexpr std::uint16_t kErrMemory = 0x000C;
constexpr std::uint16_t kErrParameter = 0x0022;
constexpr std::uint32_t kSmallBuffer = 64;
// A TI-89 Titanium sends a raw packet's header alone, then pieces of at most this much.
constexpr std::size_t kTitaniumPiece = 256;

std::vector<std::uint8_t> Number(std::uint64_t v, int bytes) {
    std::vector<std::uint8_t> out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// A screen to look at: on the colour models bands of colour with a frame; on the others a
// frame and a diagonal.
std::vector<std::uint8_t> StartScreen(const dusb::UsbModelSpec& spec) {
    const int w = spec.screenWidth, h = spec.screenHeight;
    std::vector<std::uint8_t> out(dusb::ScreenBytes(spec), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool frame =
                x < 2 || y < 2 || x >= spec.visibleWidth - 2 || y >= spec.visibleHeight - 2;
            if (spec.colour) {
                int r = (x * 31) / (w - 1), g = (y * 63) / (h - 1), b = 31 - r;
                if (frame) r = g = b = 0;
                const std::uint16_t px = static_cast<std::uint16_t>(r << 11 | g << 5 | b);
                out[2 * (y * w + x)] = static_cast<std::uint8_t>(px >> 8);
                out[2 * (y * w + x) + 1] = static_cast<std::uint8_t>(px);
            } else if (frame || x == y) {
                out[y * (w / 8) + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return out;
}

} // namespace

UsbCalculator::UsbCalculator(dusb::UsbModel model)
    : spec_(dusb::UsbSpecOf(model)), screen_(StartScreen(spec_)),
      id_(DefaultCalculatorId(dusb::TableModel(model), 0)),
      cutFrames_(model == dusb::UsbModel::Ti89Titanium) {}

std::string UsbCalculator::FailureText() const {
    return Name() + ": the calculator was unplugged";
}

bool UsbCalculator::CountTransfer() {
    ++transfers_;
    if (fault_ == UsbFault::Unplug && static_cast<long>(transfers_) > unplugAfter_)
        unplugged_ = true;
    return !unplugged_;
}

PipeResult UsbCalculator::Send(const std::uint8_t* data, std::size_t count,
                               std::chrono::milliseconds) {
    if (unplugged_ || !CountTransfer()) return PipeResult::Unplugged;
    if (fault_ == UsbFault::NeverAnswer || broken_) return PipeResult::Ok;
    framer_.Feed(data, count);
    for (;;) {
        dusb::RawPacket p;
        std::string error;
        // Before a size is agreed only the PC's request is expected.
        const std::uint32_t limit = buffer_ ? buffer_ : dusb::kPcBufferSize;
        const auto status = framer_.Next(limit, p, error);
        if (status == dusb::RawFramer::Status::NeedMore) break;
        if (status == dusb::RawFramer::Status::Error) {
            // What a real calculator does then is not known; this one falls silent.
            broken_ = true;
            break;
        }
        ++framesIn_;
        TakeRaw(p);
    }
    return PipeResult::Ok;
}

PipeResult UsbCalculator::Receive(std::uint8_t* data, std::size_t max, std::size_t& received,
                                  std::chrono::milliseconds timeout) {
    received = 0;
    if (unplugged_) return PipeResult::Unplugged;
    if (in_.empty()) {
        // Nothing comes before the PC's next transfer: the wait simply passes.
        std::this_thread::sleep_for(timeout);
        return PipeResult::Timeout;
    }
    if (!CountTransfer()) return PipeResult::Unplugged;
    std::vector<std::uint8_t>& next = in_.front();
    received = std::min(max, next.size());
    std::copy_n(next.begin(), received, data);
    if (received == next.size())
        in_.pop_front();
    else
        next.erase(next.begin(), next.begin() + static_cast<long>(received));
    return PipeResult::Ok;
}

void UsbCalculator::TakeRaw(const dusb::RawPacket& p) {
    switch (static_cast<dusb::RawType>(p.type)) {
    case dusb::RawType::BufferSizeRequest: {
        if (p.data.size() != 4) return;
        const std::uint32_t offer = dusb::ReadBe32(p.data.data());
        buffer_ =
            std::min(offer, fault_ == UsbFault::SmallBuffer ? kSmallBuffer : spec_.bufferSize);
        in_.push_back(dusb::EncodeBufferSize(dusb::RawType::BufferSizeAllocation, buffer_));
        return;
    }
    case dusb::RawType::VirtualData:
    case dusb::RawType::VirtualDataLast: {
        dusb::VirtualPacket packet;
        std::string error;
        const auto status = assembler_.Add(
            p.data, p.type == static_cast<std::uint8_t>(dusb::RawType::VirtualDataLast), packet,
            error);
        if (status == dusb::VirtualAssembler::Status::Error) {
            broken_ = true;
            return;
        }
        in_.push_back(dusb::EncodeAcknowledgement());
        if (status == dusb::VirtualAssembler::Status::Packet) Handle(packet);
        return;
    }
    case dusb::RawType::DataAcknowledgement:
        awaitingAck_ = false;
        if (frames_.empty() && delaying_) Queue(VirtualType::Delay, Number(1, 4));
        SendNextFrame();
        return;
    case dusb::RawType::BufferSizeAllocation:
        return;
    }
}

void UsbCalculator::Queue(VirtualType type, std::vector<std::uint8_t> data) {
    for (auto& frame : dusb::SplitVirtual(static_cast<std::uint16_t>(type), data,
                                          buffer_ ? buffer_ : dusb::kRawHeaderSize))
        frames_.push_back(std::move(frame));
    if (!awaitingAck_) SendNextFrame();
}

void UsbCalculator::SendNextFrame() {
    if (awaitingAck_ || frames_.empty()) return;
    std::vector<std::uint8_t> frame = std::move(frames_.front());
    frames_.pop_front();
    if (fault_ == UsbFault::OversizedPacket) {
        // A chunk of more bytes than agreed, in place of the one due.
        fault_ = UsbFault::None;
        frame =
            dusb::EncodeRaw(dusb::RawType::VirtualData, std::vector<std::uint8_t>(buffer_ + 16, 0));
    }
    awaitingAck_ = true;
    if (!cutFrames_ || frame.size() <= dusb::kRawHeaderSize) {
        in_.push_back(std::move(frame));
        return;
    }
    in_.emplace_back(frame.begin(), frame.begin() + dusb::kRawHeaderSize);
    for (std::size_t at = dusb::kRawHeaderSize; at < frame.size(); at += kTitaniumPiece)
        in_.emplace_back(frame.begin() + static_cast<long>(at),
                         frame.begin() +
                             static_cast<long>(std::min(at + kTitaniumPiece, frame.size())));
}

void UsbCalculator::Error(std::uint16_t code) {
    Queue(VirtualType::Error, Number(code, 2));
}

void UsbCalculator::Handle(const dusb::VirtualPacket& p) {
    const auto type = static_cast<VirtualType>(p.type);
    if (type == VirtualType::SetMode) {
        std::uint32_t value = 0;
        const auto mode = dusb::DecodeSetMode(p.data, value);
        if (!mode) return Error(kErrCommand);
        if (value < kLeastPing) return Error(0x001C);
        if (value > kMostPing) return Error(0x001D);
        normalMode_ = *mode == dusb::Mode::Normal;
        return Queue(VirtualType::ModeAcknowledgement, Number(value, 4));
    }
    // A calculator that has had no ping answers every other command so.
    if (!normalMode_) return Error(kErrCommand);
    if (fault_ == UsbFault::DelayForever) {
        delaying_ = true;
        return Queue(VirtualType::Delay, Number(1, 4));
    }
    if (fault_ == UsbFault::ErrorCode && !errorSent_ && type != VirtualType::EndOfTransmission) {
        errorSent_ = true;
        return Error(kErrParameter);
    }
    switch (type) {
    case VirtualType::ParameterRequest:
        return AnswerParameters(p.data);
    case VirtualType::DirectoryRequest:
        return AnswerListing(p.data);
    case VirtualType::VariableRequest:
        return AnswerVariableRequest(p.data);
    case VirtualType::RequestToSend:
        return AnswerRequestToSend(p.data);
    case VirtualType::VariableContents:
        return AnswerContents(p.data);
    case VirtualType::Delete:
        return AnswerDelete(p.data);
    case VirtualType::ParameterSet:
        return Queue(VirtualType::DataAcknowledgement, {0x01});
    case VirtualType::EndOfTransmission:
        receiving_ = false;
        return;
    default:
        return Error(kErrCommand);
    }
}

std::uint64_t UsbCalculator::FreeRam() const {
    std::uint64_t used = 0;
    for (const UsbVariable& v : memory_)
        if (!v.archived) used += v.data.size();
    return used > spec_.ram ? 0 : spec_.ram - used;
}

void UsbCalculator::AnswerParameters(const std::vector<std::uint8_t>& body) {
    std::vector<std::uint16_t> ids;
    if (!dusb::DecodeParameterRequest(body, ids)) return Error(kErrParameter);
    // Asked its ID, it falls silent: the PC's next command finds it listening again.
    if (idFault_ == IdFault::SilentId &&
        std::find(ids.begin(), ids.end(), param::CalculatorId) != ids.end())
        return;
    std::uint64_t archiveUsed = 0;
    for (const UsbVariable& v : memory_)
        if (v.archived) archiveUsed += v.data.size();
    std::vector<dusb::Parameter> answer;
    for (std::uint16_t id : ids) {
        dusb::Parameter p;
        p.id = id;
        p.present = true;
        switch (id) {
        case param::ProductNumber:
            p.value = Number(0x0A, 4);
            break;
        case param::ProductName:
            p.value.assign(spec_.productName,
                           spec_.productName + std::char_traits<char>::length(spec_.productName));
            break;
        case param::CalculatorId:
            p.value = IdAnswer(dusb::TableModel(spec_.model), id_, idFault_, true);
            p.present = !p.value.empty();
            break;
        case param::MachineId:
            p.value = Number(spec_.machineId, 2);
            break;
        case param::BootVersion:
            p.value = {0x00, 0x01, 0x02, 0x00};
            break;
        case param::OsPresent:
            p.value = {0x01};
            break;
        case param::OsVersion:
            // Major (16 bits), minor (8), micro (8): 2.55, 4.2, 5.3, 3.10.
            p.value = spec_.model == dusb::UsbModel::Ti84Plus      ? Number(0x00023700, 4)
                      : spec_.model == dusb::UsbModel::Ti84PlusCSE ? Number(0x00040200, 4)
                      : spec_.model == dusb::UsbModel::Ti84PlusCE  ? Number(0x00050300, 4)
                                                                   : Number(0x00030A00, 4);
            break;
        case param::RamFree:
            p.value = Number(FreeRam(), 8);
            break;
        case param::FlashFree:
            p.value = Number(spec_.archive > archiveUsed ? spec_.archive - archiveUsed : 0, 8);
            break;
        case param::LcdWidth:
            p.value = Number(static_cast<std::uint64_t>(spec_.screenWidth), 2);
            break;
        case param::LcdHeight:
            p.value = Number(static_cast<std::uint64_t>(spec_.screenHeight), 2);
            break;
        case param::Screen:
            p.value = screen_;
            break;
        case param::Battery:
            p.value = {0x01};
            break;
        default:
            p.present = false;
        }
        answer.push_back(std::move(p));
    }
    // The TI-84 Plus family asks for time before a parameter answer, as in the logs.
    if (!spec_.folders) Queue(VirtualType::Delay, Number(kDelayValue, 4));
    Queue(VirtualType::ParameterData, dusb::EncodeParameterData(answer));
}

std::vector<Attribute> UsbCalculator::AttributesOf(const UsbVariable& v,
                                                   const std::vector<std::uint16_t>& ids) const {
    std::vector<Attribute> out;
    for (std::uint16_t id : ids) {
        Attribute a;
        a.id = id;
        switch (id) {
        case attr::Size:
            a = dusb::NumberAttribute(id, static_cast<std::uint32_t>(v.data.size()), 4);
            break;
        case attr::Type:
            a = dusb::NumberAttribute(id, spec_.typePrefix | v.type, 4);
            break;
        case attr::Archived:
            a = dusb::NumberAttribute(id, v.archived ? 1 : 0, 1);
            break;
        case attr::Version:
            a = dusb::NumberAttribute(id, v.version, 1);
            break;
        case attr::Locked:
            a = dusb::NumberAttribute(id, 0, 1);
            break;
        case attr::AppVarCreator:
            if (v.type == 0x15 && v.data.size() >= 6) {
                a.value.assign(v.data.begin() + 2, v.data.begin() + 6);
                break;
            }
            [[fallthrough]];
        default:
            a.present = false;
        }
        out.push_back(std::move(a));
    }
    return out;
}

void UsbCalculator::AnswerListing(const std::vector<std::uint8_t>& body) {
    std::vector<std::uint16_t> ids;
    if (!dusb::DecodeDirectoryRequest(body, ids)) return Error(kErrParameter);
    for (const UsbVariable& v : memory_) {
        dusb::VariableHeader h{{v.folder, v.name}, AttributesOf(v, ids)};
        Queue(VirtualType::VariableHeader, dusb::EncodeVariableHeader(h));
    }
    Queue(VirtualType::EndOfTransmission, {});
}

UsbVariable* UsbCalculator::Find(const dusb::VarName& name) {
    const std::string folder = spec_.folders && name.folder.empty() ? "main" : name.folder;
    for (UsbVariable& v : memory_)
        if (v.name == name.name && v.folder == folder) return &v;
    return nullptr;
}

void UsbCalculator::AnswerVariableRequest(const std::vector<std::uint8_t>& body) {
    dusb::VarRequest r;
    if (!dusb::DecodeVariableRequest(body, r)) return Error(kErrParameter);
    UsbVariable* v = Find(r.name);
    const auto type = dusb::AttributeNumber(r.given, attr::RequestType);
    if (!v || (type && *type != (spec_.typePrefix | v->type))) return Error(kErrName);
    std::vector<std::uint16_t> ids = {attr::Size};
    for (std::uint16_t id : r.wanted)
        if (id != attr::Size) ids.push_back(id);
    dusb::VariableHeader h{{v->folder, v->name}, AttributesOf(*v, ids)};
    Queue(VirtualType::VariableHeader, dusb::EncodeVariableHeader(h));
    Queue(VirtualType::VariableContents, v->data);
}

void UsbCalculator::AnswerRequestToSend(const std::vector<std::uint8_t>& body) {
    dusb::SendRequest r;
    if (!dusb::DecodeRequestToSend(body, r) || r.name.name.empty()) return Error(kErrName);
    const auto type = dusb::AttributeNumber(r.attrs, attr::Type);
    if (!type || (*type & 0xFFFF0000u) != spec_.typePrefix || (*type & 0xFF00u) != 0)
        return Error(kErrName);
    const bool archived = dusb::AttributeNumber(r.attrs, attr::Archived).value_or(0) == 1;
    if (refuseNext_ != 0) {
        const std::uint16_t code = refuseNext_;
        refuseNext_ = 0;
        return Error(code);
    }
    if (!archived && r.size > FreeRam()) return Error(kErrMemory);
    incoming_ = UsbVariable{};
    incoming_.folder = spec_.folders ? (r.name.folder.empty() ? "main" : r.name.folder) : "";
    incoming_.name = r.name.name;
    incoming_.type = static_cast<std::uint8_t>(*type);
    incoming_.archived = archived;
    incoming_.version =
        static_cast<std::uint8_t>(dusb::AttributeNumber(r.attrs, attr::Version).value_or(0));
    incoming_.data.resize(r.size);
    receiving_ = true;
    Queue(VirtualType::DataAcknowledgement, {0x01});
}

void UsbCalculator::AnswerContents(const std::vector<std::uint8_t>& body) {
    if (!receiving_ || body.size() != incoming_.data.size()) return Error(kErrCommand);
    receiving_ = false;
    incoming_.data = body;
    if (UsbVariable* old = Find({incoming_.folder, incoming_.name}))
        *old = std::move(incoming_);
    else
        memory_.push_back(std::move(incoming_));
    Queue(VirtualType::DataAcknowledgement, {0x01});
}

void UsbCalculator::AnswerDelete(const std::vector<std::uint8_t>& body) {
    dusb::DeleteRequest r;
    if (!dusb::DecodeDelete(body, r)) return Error(kErrParameter);
    UsbVariable* v = Find(r.name);
    if (!v) return Error(kErrName);
    if (spec_.folders) Queue(VirtualType::Delay, Number(kDelayValue, 4));
    memory_.erase(memory_.begin() + (v - memory_.data()));
    Queue(VirtualType::DataAcknowledgement, {0x01});
}

bool UsbCalculator::LoadFile(const std::string& path, std::string& error) {
    std::vector<UsbVariableData> vars;
    if (!ReadUsbVariables(spec_, path, vars, error)) return false;
    for (UsbVariableData& v : vars) {
        UsbVariable u{spec_.folders ? (v.entry.name.folder.empty() ? "main" : v.entry.name.folder)
                                    : "",
                      v.entry.name.name,
                      v.entry.type,
                      v.archived,
                      v.entry.version,
                      std::move(v.data)};
        if (UsbVariable* old = Find({u.folder, u.name}))
            *old = std::move(u);
        else
            memory_.push_back(std::move(u));
    }
    return true;
}

std::vector<std::string> UsbCalculator::DumpTo(const std::string& dir, std::string& error) {
    std::vector<std::string> written;
    for (const UsbVariable& v : memory_) {
        UsbVariableData d;
        d.entry.name = {v.folder, v.name};
        d.entry.type = v.type;
        d.entry.version = v.version;
        d.archived = v.archived;
        d.data = v.data;
        std::vector<std::uint8_t> bytes;
        files::ReceivedName formed;
        std::string why;
        if (!BuildUsbVariableFile(spec_, d, bytes, formed, why)) {
            error += (error.empty() ? "" : "; ") + why;
            continue;
        }
        std::string path = (std::filesystem::path(dir) /
                            files::SafeReceivedFileName(formed, spec_.folders ? 8 : 0x23))
                               .string();
        // A second variable of the same file name gets "-2", "-3" ... before its extension.
        const std::filesystem::path base(path);
        for (int n = 2; std::filesystem::exists(path); ++n)
            path = (base.parent_path() /
                    (base.stem().string() + "-" + std::to_string(n) + base.extension().string()))
                       .string();
        PendingFile file;
        if (!file.Create(path, why) || !file.Commit(bytes, why)) {
            error += (error.empty() ? "" : "; ") + why;
            continue;
        }
        written.push_back(path);
    }
    return written;
}

} // namespace quenbix::vcalc
