#pragma once

#include <QString>
#include <functional>

// The text-command library of the "Face-ID" terminals. HwDev_Execute sends one command under the machine's
// DeviceInfo descriptor and hands back the terminal's reply text; every reply is released once with
// HwDev_Finish. Texts are the system's 8-bit encoding (UTF-8); lengths count their bytes.
namespace HwDevComm {
enum Status {
    Success = 0,
    BadDescriptor = 1, // the descriptor could not be read, or names no usable address and port
    NoLink = 2,        // the terminal could not be reached in time
    NoReply = 3,       // no reply in time, or a reply that was not one
    Refused = 4,       // the terminal refused the command (wrong password, machine or command)
};

void setTimeout(int milliseconds);
// Called while a command waits on the network, so a window keeps painting.
void setYieldHook(std::function<void()> hook);

// Runs a command with texts; `reply` gets the reply (a failure reply when the terminal gave none).
int execute(const QString& deviceInfo, const QString& command, QString& reply);
} // namespace HwDevComm

int HwDev_Execute(const char* deviceInfo, int deviceInfoLength, const char* command, int commandLength,
                  const char** reply, int* replyLength, int reserved);
// Releases a reply of HwDev_Execute and clears the address; 0 when released, -1 for an unknown address.
int HwDev_Finish(const char** reply);
