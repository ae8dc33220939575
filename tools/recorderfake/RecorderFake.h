#pragma once
// The recorder service library's eight entry points, and the calls a test
// uses to read what the library was given and to choose its answers.

#include <cstdint>

extern "C" {
#define RECORDER_FAKE_EXPORT __attribute__((visibility("default")))
RECORDER_FAKE_EXPORT uint8_t TGR_Initialize(int32_t a, int32_t b);
RECORDER_FAKE_EXPORT uint8_t TGR_Close(void);
RECORDER_FAKE_EXPORT uint8_t TGR_SendRasterToPrinter(const uint8_t *buf, int32_t length, int32_t c);
RECORDER_FAKE_EXPORT uint8_t TGR_SetContrast(int32_t value);
RECORDER_FAKE_EXPORT uint8_t TGR_SetLinesPerInch(int32_t lines, int32_t *scratch);
RECORDER_FAKE_EXPORT uint8_t TGR_SetGrayLevels(int32_t levels, int32_t *scratch);
RECORDER_FAKE_EXPORT uint8_t TGR_GetStatusMessage(char *text, int32_t size);
RECORDER_FAKE_EXPORT uint8_t TGR_ServiceState(void);

// Forgets the calls and answers 0 to everything again.
RECORDER_FAKE_EXPORT void RecorderFake_Reset(void);
// The calls so far: name ("Initialize", "Send", ...), first two integer
// arguments, and the bytes of a send.
RECORDER_FAKE_EXPORT int RecorderFake_Count(void);
RECORDER_FAKE_EXPORT const char *RecorderFake_Name(int call);
RECORDER_FAKE_EXPORT int32_t RecorderFake_Arg(int call, int index);
RECORDER_FAKE_EXPORT int32_t RecorderFake_Bytes(int call, const uint8_t **data);
// The answer of every later call of that name.
RECORDER_FAKE_EXPORT void RecorderFake_SetResult(const char *name, int result);
// Sends block until RecorderFake_Release (a recorder that takes its time).
RECORDER_FAKE_EXPORT void RecorderFake_Hold(int on);
}
