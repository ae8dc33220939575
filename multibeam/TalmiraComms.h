/* TalmiraComms: the multibeam sonar interface library, as its hosts see it.
 *
 * Plain C: the callback types, the records the library builds and passes to
 * the message handler, the handler's type codes and the exported functions.
 * Everything else the handler receives is a device message as it came off
 * the wire (little-endian fields at the protocol's offsets).
 *
 * Threads: the handlers are called on the library's own threads (the
 * progress function also on the host's, inside the call that reports); the
 * data is the library's and valid only during the call, so a host copies
 * what it keeps and returns quickly. The messages of one port reach the
 * handlers one datagram at a time, but no device list is held while a
 * handler runs: handlers of both families may make and delete devices of
 * either family at once. A handler may call the library's exports again,
 * except the start and stop calls, which a library thread is refused; a
 * handler that deletes a device (even the one whose thread it runs on) has
 * it freed on another thread.
 * A deleted device is passed no datagram that comes after its deletion. A
 * deletion made on a host thread also waits for the datagram being passed
 * to the devices at that moment, but for at most one second: it may return
 * while a slower handler still runs, perhaps for a device it deleted. A
 * modifier build of a deleted sonar (a transfer's, or a host call's) ends
 * within a moment: QYNX_CalculateModifiers returns 0, the transfer reports
 * its abort code; QYNX_WriteModifiersToFile returns 5 when cut in the build
 * that comes first, 3 when cut while writing, and leaves no file behind.
 * QYN_StopTalmiraNetwork ends every call still blocked on a device (a
 * configuration read or write, a serial command) and every modifier build
 * or modifier file write in progress, likewise, and waits for every call
 * the host has in progress on a device to return; once it returns no
 * library thread runs and no callback is in progress or comes later.
 *
 * Sonars: at most 64 at a time (a call with a new identifier beyond them
 * does nothing and returns 0); each runs a processing thread while the
 * network runs. */
#ifndef TALMIRA_COMMS_H
#define TALMIRA_COMMS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TALMIRA_EXTERN extern "C"
#else
#define TALMIRA_EXTERN extern
#endif
#define TALMIRA_API TALMIRA_EXTERN __attribute__((visibility("default")))

#ifdef __cplusplus
#define TALMIRA_STATIC_ASSERT static_assert
#else
#define TALMIRA_STATIC_ASSERT _Static_assert
#endif

/* Callbacks. */
typedef void (*QYN_HandlerFunction)(int type, int length, const void *data);
typedef void (*QYN_ProgressFunction)(int code, int a, int b, int c, int d, int e);
typedef unsigned char (*QYN_TimeSyncFunction)(unsigned low, unsigned high, int *seconds, int *microseconds);
typedef void (*QYN_RollSyncFunction)(double pingSeconds, unsigned short id, float *rollDegrees);
typedef void (*QYN_SectorAngleSyncFunction)(unsigned short id, float *startDegrees, float *endDegrees);

/* The length of a message passed as it came: its type tells its size. */
#define QYN_RAW_LENGTH (-1)

/* Message handler type codes and their lengths. "raw": the message as it
 * came, with the length QYN_RAW_LENGTH. */
enum {
  QYN_MSG_PING_HEAD = 0,             /* raw ping head */
  QYN_MSG_PING_LINE = 1,             /* TQynLineRecord; length = samples */
  QYN_MSG_PING_TAIL = 2,             /* raw ping tail of a ping without lines */
  QYN_MSG_STATUS = 3,                /* raw status */
  QYN_MSG_REPLY_I = 4,               /* raw */
  QYN_MSG_SERIAL_DATA = 5,           /* serial relay data as it came; length = its datagram's */
  QYN_MSG_FLASH_ACK = 6,             /* raw */
  QYN_MSG_BEAM = 7,                  /* TQynBeamRecord; length = line count */
  QYN_MSG_FLASH_DATA = 8,            /* raw */
  QYN_MSG_REPLY_J = 9,               /* raw */
  QYN_MSG_TAIL_STATISTICS = 10,      /* TQynTailStatistics; length QYN_RAW_LENGTH */
  QYN_MSG_ADDRESS_CHANGE = 11,       /* length 0, no data */
  QYN_MSG_UNKNOWN = 12,              /* raw */
  QYN_MSG_REPLY_G = 13,              /* raw */
  QYN_MSG_LOCAL_SERIAL = 14,         /* bytes of a local serial port; length = their count */
  QYN_MSG_REPLY_K = 15,              /* raw */
  QYN_MSG_REPLY_L = 16,              /* raw */
  QYN_MSG_VERSION = 17,              /* raw */
  QYN_MSG_REPLY_N = 20,              /* raw */
  QYN_MSG_RELAY_ACK = 21,            /* raw */
  QYN_MSG_IMAGE_FRAME = 22,          /* CQynDMGData; length = beam count */
  QYN_MSG_REPLY_S = 23,              /* raw */
  QYN_MSG_KOLT_17 = 24,              /* KOLT message code 17 as it came; length = its datagram's */
  QYN_MSG_KOLT_18 = 25,              /* KOLT message code 18, likewise */
  QYN_MSG_KOLT_TRANSFER = 26,        /* a KOLT transfer announced (code 21), likewise */
  QYN_MSG_KOLT_PACKET = 27,          /* a KOLT packet (code 22), likewise */
  QYN_MSG_ZOOM_PING_HEAD = 28,       /* raw */
  QYN_MSG_ZOOM_PING_LINE = 29,       /* as 1 */
  QYN_MSG_ZOOM_PING_TAIL = 30,       /* as 2 */
  QYN_MSG_ZOOM_TAIL_STATISTICS = 31, /* as 10 */
  QYN_MSG_ZOOM_BEAM = 32,            /* as 7 */
  QYN_MSG_HUB_STATUS = 100,          /* hub handler: raw hub status */
  QYNHUB_MSG_SERIAL_DATA = 101,      /* hub handler: serial data (0xA1); length = its datagram's */
  QYNHUB_MSG_COMMAND_ACK = 102,      /* hub handler: raw serial command acknowledgement */
  QYNHUB_MSG_REPLY_A3 = 103          /* hub handler: raw */
};

/* A delivered ping line (types 1 and 29): this header, then the samples
 * (one byte each, or two bytes each most significant first when the ping
 * head says so). */
typedef struct TQynLineRecord {
  uint8_t Type;
  uint8_t DeviceByte;
  uint16_t Id;
  uint8_t Header[4];
  uint8_t Byte8;
  uint8_t PingNumber;
  uint16_t LineNumber; /* the delivered line number */
  uint16_t Word12;
  uint16_t Flags;      /* bits 0-6 from the device */
  uint8_t Samples[1];  /* as many as the handler's length says */
} TQynLineRecord;
#define TQYN_LINE_HEADER_SIZE 16
TALMIRA_STATIC_ASSERT(offsetof(TQynLineRecord, Samples) == TQYN_LINE_HEADER_SIZE, "line header is 16 bytes");
TALMIRA_STATIC_ASSERT(offsetof(TQynLineRecord, LineNumber) == 10, "line number at 10");
TALMIRA_STATIC_ASSERT(offsetof(TQynLineRecord, Flags) == 14, "line flags at 14");

/* One beam of a completed ping (types 7 and 32): the low byte of each
 * line's value for this beam, nearest line first. The sample pointer is a
 * full pointer in 8 bytes (a 4-byte field cannot hold a 64-bit address). */
typedef struct TQynBeamRecord {
  uint8_t Kind;        /* 0x60 */
  uint8_t Version;     /* 0x01 */
  uint8_t Reserved[4];
  uint8_t Zero;        /* 0 */
  uint8_t One;         /* 1 */
  uint16_t BeamNumber;
  uint16_t LineCount;
  uint32_t Reserved2;
  union {
    const uint8_t *Samples;
    uint64_t SamplesWord;
  };
} TQynBeamRecord;
TALMIRA_STATIC_ASSERT(sizeof(TQynBeamRecord) == 24, "beam record is 24 bytes");
TALMIRA_STATIC_ASSERT(offsetof(TQynBeamRecord, BeamNumber) == 8, "beam number at 8");
TALMIRA_STATIC_ASSERT(offsetof(TQynBeamRecord, LineCount) == 10, "line count at 10");
TALMIRA_STATIC_ASSERT(offsetof(TQynBeamRecord, Samples) == 16, "sample pointer at 16");

/* Statistics of a completed ping (types 10 and 31). */
typedef struct TQynTailStatistics {
  uint8_t Kind;          /* 0x61 */
  uint8_t DeviceByte;    /* bytes 1 to 7 and 10-11 as in the ping tail */
  uint16_t Id;
  uint16_t Header4;
  uint8_t Header6;
  uint8_t Version;
  uint8_t PingNumber;
  uint8_t Reserved;
  uint16_t TailWord10;
  uint16_t LinesMissed;
  uint16_t LinesRequested;
  uint16_t TailRetries;
  uint16_t InterFrameGap;
  uint32_t UdpReceived;
  uint32_t ReceiveErrors;
  uint32_t LinesGivenUp;
  uint32_t ListBusyDrops; /* datagrams dropped: their device list stayed locked */
} TQynTailStatistics;
TALMIRA_STATIC_ASSERT(sizeof(TQynTailStatistics) == 36, "tail statistics record is 36 bytes");
TALMIRA_STATIC_ASSERT(offsetof(TQynTailStatistics, TailWord10) == 10, "tail word at 10");
TALMIRA_STATIC_ASSERT(offsetof(TQynTailStatistics, UdpReceived) == 20, "counters at 20");

/* An image frame of a profiler or Yub-class head (type 22; length = the
 * beam count): the 44-byte header of its first part (frame number at 12,
 * part flags at 16, ping time in microseconds at 20, flags at 40: bit 0 sent
 * again, bits 1-2 gain state, bit 3 roll compensation applied, bit 4 the
 * rolled sector reached beyond the beams), then one entry per beam. */
typedef struct TQynDMGEntry {
  uint32_t Value;     /* the 24-bit value of the first part */
  uint16_t Intensity; /* the 16-bit value of the second part */
  uint8_t Flag;       /* the first part's flag byte */
  uint8_t Marker;     /* 1 on the first, 2 on the last beam of the valid sector */
} TQynDMGEntry;
typedef struct CQynDMGData {
  uint8_t Header[44];
  TQynDMGEntry Entries[1]; /* as many as the beam count */
} CQynDMGData;
TALMIRA_STATIC_ASSERT(sizeof(TQynDMGEntry) == 8, "frame entry is 8 bytes");
TALMIRA_STATIC_ASSERT(offsetof(CQynDMGData, Entries) == 44, "frame entries at 44");

/* Lifecycle and library-wide calls. */
TALMIRA_API void QYN_StartTalmiraNetwork(short sonarId);
TALMIRA_API int QYN_StartTalmiraNetworkWithResult(short sonarId);
TALMIRA_API int QYN_StopTalmiraNetwork(void);
/* UDP ports (sonar data in, to the sonars, hub data in, to the hubs);
 * 52900 to 52903 unless set. Refused (0) while the network runs. */
TALMIRA_API int QYN_SetTalmiraNetworkPorts(int sonarIn, int sonarOut, int hubIn, int hubOut);
TALMIRA_API void QYN_SetTalmiraSoftwareMode(const char *mode);
TALMIRA_API QYN_HandlerFunction QYN_SetHandlerFunction(QYN_HandlerFunction handler);
/* This library's own addition: a second message handler, called after the
 * first for every message it gets (null removes it), but with the byte
 * count of the data where the first gets QYN_RAW_LENGTH. Returns it. */
TALMIRA_API QYN_HandlerFunction QYN_SetSizedHandlerFunction(QYN_HandlerFunction handler);
TALMIRA_API QYN_HandlerFunction QYNHUB_SetHandlerFunction(QYN_HandlerFunction handler);
TALMIRA_API QYN_ProgressFunction QYN_SetProgressFunction(QYN_ProgressFunction progress);
TALMIRA_API QYN_TimeSyncFunction QYN_SetTimeSyncFunction(QYN_TimeSyncFunction fn);
TALMIRA_API QYN_RollSyncFunction QYN_SetRollSyncFunction(QYN_RollSyncFunction fn);
TALMIRA_API QYN_SectorAngleSyncFunction QYN_SetSectorAngleSyncFunction(QYN_SectorAngleSyncFunction fn);
TALMIRA_API void QYN_SetActiveRollCorrection(unsigned char on);
/* The two receive threads, on which the handlers are called, run at
 * real-time priority (SCHED_FIFO, where the process may have it) only when
 * the host asks for it with on non-zero; off unless asked for. Read when the
 * network starts. */
TALMIRA_API void QYN_SetRealTimeReceive(unsigned char on);
TALMIRA_API int QYN_ResetInternalCounters(void);
TALMIRA_API unsigned char QYN_GetDLLLinkVersionNumber(void);
TALMIRA_API int QYN_GetVStringLen(void);
TALMIRA_API int QYN_GetVNumStringLen(void);
/* Text getters: dst holds dstLen + 1 bytes. Nothing when dst is null; an
 * empty string when dstLen is less than the text's length; otherwise the
 * text and its terminator. */
TALMIRA_API void QYN_GetVString(char *dst, int dstLen);
TALMIRA_API void QYN_GetVNumString(char *dst, int dstLen);

/* Device lists. */
TALMIRA_API void QYN_SetDLLSonarID(short id);
TALMIRA_API short QYN_GetSonarID(void);
/* Writes the identifiers of all sonars when ids is not null (the array
 * holds one entry per sonar: at most 64); returns the number of sonars. */
TALMIRA_API int QYNX_GetSonars(short *ids);
TALMIRA_API int QYNX_DeleteSonarID(short id);
/* The same for the hubs. */
TALMIRA_API int QYNHUB_GetHubs(short *ids);
TALMIRA_API int QYNHUB_DeleteDeviceID(short id);

/* Survey output: records to host:port (sent from port - 1); mode 0 off, 1
 * range-theta, 2 range-intensity-theta, 3 beam records with hub data. */
TALMIRA_API void QYN_SetSurveyNetworkMode(const char *host, int port, short mode, int speed);

/* Hubs. */
TALMIRA_API unsigned char QYNHUB_GetHubLinkVersionNumber(short id);
TALMIRA_API void QYNHUB_GetDeviceName(short id, char *dst, int len);
TALMIRA_API void QYNHUB_SetHubType(short id, int type);
TALMIRA_API int QYNHUB_ProgramDeviceID(short id, short newId);
TALMIRA_API void QYNHUB_GetAltDeviceIPAddress(short id, char *a0, char *a1, char *a2, char *a3, char *m0, char *m1,
                                              char *m2, char *m3);
TALMIRA_API int QYNHUB_SetAltDeviceIPAddress(short id, unsigned char a0, unsigned char a1, unsigned char a2,
                                             unsigned char a3, unsigned char m0, unsigned char m1, unsigned char m2);
TALMIRA_API void QYNHUB_UseAltDeviceIPAddress(short id, unsigned char a0, unsigned char a1, unsigned char a2,
                                              unsigned char a3, unsigned char m0, unsigned char m1, unsigned char m2,
                                              unsigned char m3);
TALMIRA_API void QYNHUB_TxToAltIPAddress(short id, short on);
TALMIRA_API void QYNHUB_SetSurveyNetworkEnable(short id, short mode);
TALMIRA_API int QYNHUB_SendHubStayAlive(short id);
TALMIRA_API int QYNHUB_RebootHub(short id);
TALMIRA_API int QYNHUB_RebootIntoBootloader(short id);
TALMIRA_API int QYNHUB_InhibitDeviceReboot(short id);
TALMIRA_API int QYNHUB_SendResetMaxTempsCommand(short id);
TALMIRA_API int QYNHUB_RequestDiagnosticInfo(short id);
TALMIRA_API int QYNHUB_CommandProductionTest(short id, int a, int b, unsigned char flag);
TALMIRA_API int QYNHUB_AbortProductionTest(short id);
TALMIRA_API int QYNHUB_RequestTestResult(short id);
/* Retry type 8 only. */
TALMIRA_API int QYNHUB_RequestRetry(short id, short type, short first);
TALMIRA_API int QYNHUB_CommandLEDTest(short id, unsigned char on);
/* As QYNX_ProgramFPGA, with FPGA type 0. */
TALMIRA_API int QYNHUB_ProgramFPGA(short id, const char *file, const char *tag);
TALMIRA_API int QYNHUB_AbortFPGAProgramming(short id);
TALMIRA_API void QYNHUB_ConfigPort(short id, unsigned char port, unsigned char baudIndex, unsigned char dataBits,
                                   unsigned char parity, unsigned char stopBits, unsigned char mode);
/* 0 no hub, 1022 length refused (above 1022), 1 acknowledged, -2 given up
 * after 50 unanswered sends. */
TALMIRA_API int QYNHUB_SendSerialCommand(short id, unsigned char port, int length, const char *data);

/* KOLT devices. */
TALMIRA_API void KOLT_SetHeadType(short id, int type);
TALMIRA_API int KOLT_SendInterrogateRequest(void);
TALMIRA_API int KOLT_SendStatusRequest(void);
/* The caller's 184-byte ping configuration, sent as it is. */
TALMIRA_API int KOLT_SendPingConfig(short ignored, const void *data);
TALMIRA_API int KOLT_RequestRetry(short id, short first, short second);
TALMIRA_API void KOLT_GetDeviceName(short id, char *dst, int len);
TALMIRA_API int KOLT_GetFrequency(short id);
TALMIRA_API int KOLT_GetModFrequency(short id);
TALMIRA_API int KOLT_GetAperture(short id);
TALMIRA_API int KOLT_GetRxNumChans(short id);
/* The address the device was last heard from, its first byte lowest. */
TALMIRA_API unsigned int KOLT_GetIPAddress(short id);

/* The sonar operations of both families (QYN_Name on the current sonar,
 * QYNX_Name with the sonar's identifier first). Commands and the Send calls
 * return 1 when the message was handed to the network, 0 when it was not:
 * no device, a production-only call outside the production mode, the
 * network not started, a sonar of identifier 0 or 1 outside the production
 * mode, a ping or acoustic-zoom configuration before the sonar runs. */
#define TALMIRA_PAIR(R, FALLBACK, NAME, PARAMS, XPARAMS, ARGS) \
  TALMIRA_API R QYN_##NAME PARAMS;                             \
  TALMIRA_API R QYNX_##NAME XPARAMS;
#include "multibeam/TalmiraSonarExports.inc"
#undef TALMIRA_PAIR

/* Members with an identifier only. */
TALMIRA_API void QYNX_SetMultiBeamTransmitOverride(short id, unsigned char on);
TALMIRA_API int QYNX_GetMultiBeamTransmitOverride(short id);
/* Acoustic zoom: the second argument is ignored. */
TALMIRA_API void QYNX_SetAcousticZoomActive(short id, short ignored, unsigned char on);
TALMIRA_API void QYNX_GetAcousticZoomActive(short id, short ignored, char *on);
TALMIRA_API void QYNX_SetAcousticZoomStartRange(short id, short ignored, short value);
TALMIRA_API void QYNX_GetAcousticZoomStartRange(short id, short ignored, short *value);
TALMIRA_API void QYNX_SetAcousticZoomEndRange(short id, short ignored, short value);
TALMIRA_API void QYNX_GetAcousticZoomEndRange(short id, short ignored, short *value);
TALMIRA_API void QYNX_SetAcousticZoomStartBeam(short id, short ignored, short value);
TALMIRA_API void QYNX_GetAcousticZoomStartBeam(short id, short ignored, short *value);
TALMIRA_API void QYNX_SetAcousticZoomEndBeam(short id, short ignored, short value);
TALMIRA_API void QYNX_GetAcousticZoomEndBeam(short id, short ignored, short *value);
TALMIRA_API void QYNX_SetAcousticZoomMagnification(short id, short ignored, short value);
TALMIRA_API void QYNX_GetAcousticZoomMagnification(short id, short ignored, short *value);
TALMIRA_API void QYNX_SetAcousticZoomXYPos(short id, short ignored, short x, short y);
TALMIRA_API void QYNX_GetAcousticZoomXYPos(short id, short ignored, short *x, short *y);
TALMIRA_API void QYNX_SetAcousticZoomRangeCompression(short id, short ignored, short factor, short flag);
/* The zoom configuration's own code (bits 0-3) and flag (bit 8). */
TALMIRA_API void QYNX_GetAcousticZoomRangeCompression(short id, short ignored, short *code, short *flag);
TALMIRA_API void QYNX_SetAcousticZoomRLEThreshold(short id, short ignored, short value);
TALMIRA_API int QYNX_SendTalmiraAcousticZoomConfig(short id, short ignored);
/* Gain boost, clamp and rescale (Yub-class heads). */
TALMIRA_API void QYNX_SetGainBoostParams(short id, short minimum, short first, short second);
TALMIRA_API void QYNX_GetGainBoostParams(short id, short *minimum, short *first, short *second);
TALMIRA_API void QYNX_SetGainClamp(short id, short db);
TALMIRA_API void QYNX_GetGainClamp(short id, short *db);
TALMIRA_API void QYNX_PreviewGainBoost(short id, short minimum, short first, short second, float range, short percent,
                                       short *out1, short *out2);
TALMIRA_API void QYNX_SetPercentGain(short id, short percent);
TALMIRA_API void QYNX_GetPercentGain(short id, short *percent);
TALMIRA_API void QYNX_GetBMGRescaleCurve(short id, unsigned char *curve256);
/* Addressing and transfers. */
TALMIRA_API int QYNX_SetAltSonarIPAddressWithFlag(short id, int address, int mask, int flag);
TALMIRA_API int QYNX_BroadCastFlashLed(short id);
/* Bytes queued (0 when refused: a full ring, or a port other than 0 or 1). */
TALMIRA_API int QYNX_SendRS232Ex(short id, int length, const char *data, int port);
TALMIRA_API int QYNX_ReadConfiguration(short id, void *buffer, int length, int *done);
TALMIRA_API int QYNX_WriteConfiguration(short id, const void *buffer, int length, int *done);
/* Production mode only. The tag is "MAIN", "BOOT", "BOOTHEADER" or a
 * flash region as "start,size" (hexadecimal); the outcome comes through the
 * progress function. Returns the first progress code reported (32 when
 * programming started), 0 when nothing was reported. */
TALMIRA_API int QYNX_ProgramFPGA(short id, const char *file, const char *tag, int type);

#endif
