#pragma once

#include <QString>

// Which serial device a COM port number names on this machine. Port 0 is the terminal's USB line.
// Defaults: COM n is /dev/ttyS(n-1), USB is /dev/ttyACM0; the environment variables PORTAVO_COM<n> and
// PORTAVO_USB_PORT override them, and a program or test may set them.
namespace SerialPorts {

QString portName(int comPort);
void setPortName(int comPort, const QString& name);
void reset();

} // namespace SerialPorts
