// One debugging session's packet handling, apart from the socket: each request
// payload gives the reply payload, or asks for a resume, a detach or a kill.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/gdb/target.h"

// The file GDB is offered as the program's executable, by name (qXfer:exec-file) and
// bytes (vFile): a PSP program's symbols. None while Bytes is empty.
void OfferExecFile(std::string Name, std::vector<std::uint8_t> Bytes);

enum class SessionAction { Reply, Resume, Detach, Kill };

struct SessionStep {
    SessionAction action;
    std::string reply;      // for Reply (and the OK before a detach or kill)
    bool step = false;      // for Resume
    bool backward = false;  // for Resume: bs and bc, with a history
};

class Session {
   public:
    // The reply to a request while the guest is stopped.
    SessionStep Handle(std::string_view Payload);
    // The stop reply for a stop, which '?' repeats later.
    std::string StopReply(const Stop& S);
    DebugTarget& Target() { return target_; }

   private:
    std::string ReadMemory(std::string_view Args);
    std::string WriteMemory(std::string_view Args, bool Binary);
    std::string Breakpoint(std::string_view Payload);
    std::string ReadFeatures(std::string_view Args);
    std::string ReadExecFileName(std::string_view Args);
    std::string HostFile(std::string_view Request);
    SessionStep ResumeAt(std::string_view Address, bool Step);
    SessionStep VCont(std::string_view Actions);

    DebugTarget target_;
    std::string lastStop_ = "S05";
    bool swbreak_ = false;  // the debugger understands the swbreak stop reason
};
