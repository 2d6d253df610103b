// Data streams: buffers, queues, acquisition, buffer information and chunk data, with the
// data types of the GenTL standard's stream and buffer information tables.
#include <algorithm>
#include <array>
#include <thread>

#include "DescriptionReader.h"

namespace simtest {
namespace {

// Drives the producer's data streams through its GenTL entry points and checks what comes back:
// statuses, data types, counts, pixels and chunk bytes. The fixture opens interface, device and
// stream, and its helpers then follow one path: announce() hands out buffers, start() queues them
// and starts stream and camera, next() takes one delivery from the event, and bufferInfo() asks
// about it. The handles, the event and the buffer list are shared state that some tests replace
// midway. A buffer has to be announced before it is queued, and queued again after delivery if it
// is to be filled again. The acquisition-start switch is tested at the end without the fixture, on
// producers configured for each case.
class Stream : public OpenedProducer {
 protected:
  // Each step needs the handle from the step before. The remote port is fetched ahead of the
  // NodeView because the view is built from the description read through that port, and later
  // register addresses are looked up in it by feature name. A fatal failure here keeps the test
  // body from running.
  void SetUp() override {
    OpenedProducer::SetUp();
    iface = openInterface("GEV-IF0");
    dev = openDevice(iface, "GEV-DEV0");
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
    camera = std::make_unique<NodeView>(fetchDescription(p, remote));
  }
  // Read from the camera at each call and not cached, since the value changes with the pixel
  // format and with chunk mode.
  size_t payload() { return readU32(remote, camera->reg("PayloadSize").address); }
  // A size of 0 stands for the camera's current payload, so features that change the payload are
  // set before this call. Buffers alternate between the test's own memory (even i) and producer
  // memory (odd i), so that one call covers both ways. The user pointer is i + 1, which makes it 1
  // for the first buffer and keeps it from being null. A failed ASSERT in here leaves this helper,
  // not the calling test.
  void announce(size_t count, size_t size = 0) {
    if (size == 0) size = payload();
    for (size_t i = 0; i < count; ++i) {
      BUFFER_HANDLE b = nullptr;
      if (i % 2 == 0) {
        // Growing the outer vector moves the inner ones, and a moved vector keeps its heap block,
        // so the pointers announced earlier stay valid. An element type that stores its bytes
        // inline would break this.
        memory.emplace_back(size);
        ASSERT_EQ(p.DSAnnounceBuffer(ds, memory.back().data(), size, reinterpret_cast<void*>(i + 1), &b), GC_ERR_SUCCESS);
      } else {
        ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, size, reinterpret_cast<void*>(i + 1), &b), GC_ERR_SUCCESS);
      }
      buffers.push_back(b);
    }
  }
  // The camera is started last, when buffers are queued, the event is registered and the stream is
  // running; the first frame therefore finds a place and tests can expect frame ID 1. Buffers
  // already queued would be refused, so this is meant for a freshly announced set.
  void start() {
    for (BUFFER_HANDLE b : buffers) ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    startCamera(remote);
  }
  // Waits up to timeout milliseconds for one delivery and checks the status against the expected
  // one. EXPECT is used because ASSERT cannot be used in a function that returns a value. After an
  // expected timeout or abort the returned struct describes no buffer, and callers ignore it.
  EVENT_NEW_BUFFER_DATA next(GC_ERROR expected = GC_ERR_SUCCESS, uint64_t timeout = 5000) {
    EVENT_NEW_BUFFER_DATA d{};
    size_t size = sizeof d;
    EXPECT_EQ(p.EventGetData(event, &d, &size, timeout), expected);
    if (expected == GC_ERR_SUCCESS) {
      EXPECT_EQ(size, sizeof d);
    }
    return d;
  }
  uint64_t streamCount(STREAM_INFO_CMD cmd) {
    return query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.DSGetInfo(ds, cmd, t, b, s); }).as<uint64_t>();
  }
  // Returns the whole Info and not just the value, so that callers can check a refusal through its
  // status, or the data type, as well as read the answer with as<>().
  Info bufferInfo(BUFFER_HANDLE b, BUFFER_INFO_CMD cmd) {
    return query([&](INFO_DATATYPE* t, void* v, size_t* s) { return p.DSGetBufferInfo(ds, b, cmd, t, v, s); });
  }
  void setFeature(const char* f, uint32_t v) { ASSERT_EQ(writeU32(remote, camera->reg(f).address, v), GC_ERR_SUCCESS) << f; }
  // The register takes the raw 8 bytes of a double, unlike the 32-bit features written by
  // setFeature(). Tests pass 0 for free run, in which no frame is lost for want of a buffer.
  void setFrameRate(double fps) {
    size_t size = sizeof fps;
    ASSERT_EQ(p.GCWritePort(remote, camera->reg("AcquisitionFrameRate").address, &fps, &size), GC_ERR_SUCCESS);
  }

  IF_HANDLE iface = nullptr;
  DEV_HANDLE dev = nullptr;
  PORT_HANDLE remote = nullptr;
  DS_HANDLE ds = nullptr;
  // Overwritten at each registration. After GCUnregisterEvent it keeps the old value, which one
  // test uses to check that the dead handle is refused.
  EVENT_HANDLE event = nullptr;
  // Built once in SetUp and kept when a test closes and reopens the device, so announce() then
  // looks up addresses in the first connection's description and reads them through the new port.
  std::unique_ptr<NodeView> camera;
  // Owns the bytes behind the even-numbered buffers of an announce() call, so it must live as long
  // as they are announced. Its index is not the buffer index: after announce(3), memory[1] belongs
  // to buffers[2].
  std::vector<std::vector<uint8_t>> memory;
  // Handles in the order of announcement. A test that reopens the stream clears the list first,
  // because the old handles belong to the closed stream.
  std::vector<BUFFER_HANDLE> buffers;
};

TEST_F(Stream, StreamInformationHasTheStandardDataTypes) {
  struct Row {
    STREAM_INFO_CMD cmd;
    INFO_DATATYPE type;
  };
  const Row rows[] = {{STREAM_INFO_ID, INFO_DATATYPE_STRING},           {STREAM_INFO_NUM_DELIVERED, INFO_DATATYPE_UINT64},
                      {STREAM_INFO_NUM_UNDERRUN, INFO_DATATYPE_UINT64},  {STREAM_INFO_NUM_ANNOUNCED, INFO_DATATYPE_SIZET},
                      {STREAM_INFO_NUM_QUEUED, INFO_DATATYPE_SIZET},     {STREAM_INFO_NUM_AWAIT_DELIVERY, INFO_DATATYPE_SIZET},
                      {STREAM_INFO_NUM_STARTED, INFO_DATATYPE_UINT64},   {STREAM_INFO_PAYLOAD_SIZE, INFO_DATATYPE_SIZET},
                      {STREAM_INFO_IS_GRABBING, INFO_DATATYPE_BOOL8},    {STREAM_INFO_DEFINES_PAYLOADSIZE, INFO_DATATYPE_BOOL8},
                      {STREAM_INFO_TLTYPE, INFO_DATATYPE_STRING},        {STREAM_INFO_NUM_CHUNKS_MAX, INFO_DATATYPE_SIZET},
                      {STREAM_INFO_BUF_ANNOUNCE_MIN, INFO_DATATYPE_SIZET}, {STREAM_INFO_BUF_ALIGNMENT, INFO_DATATYPE_SIZET},
                      {STREAM_INFO_VEXA_BUF_ANNOUNCE_MAX, INFO_DATATYPE_SIZET},
                      {STREAM_INFO_VEXA_OPTIMAL_PACKET_SIZE, INFO_DATATYPE_UINT32}};
  // The command is printed with each mismatch, and EXPECT lets the loop go on, so one run shows
  // all rows that differ.
  for (const Row& r : rows) {
    const Info i = query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.DSGetInfo(ds, r.cmd, t, b, s); });
    EXPECT_EQ(i.status, GC_ERR_SUCCESS) << r.cmd;
    EXPECT_EQ(i.type, r.type) << r.cmd;
  }
  auto sizet = [&](STREAM_INFO_CMD c) {
    return query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.DSGetInfo(ds, c, t, b, s); }).as<size_t>();
  };
  // The default format takes one byte per pixel, so 640 x 480 gives 307200 bytes.
  EXPECT_EQ(sizet(STREAM_INFO_PAYLOAD_SIZE), 640u * 480u);
  EXPECT_EQ(sizet(STREAM_INFO_VEXA_BUF_ANNOUNCE_MAX), 256u);
  // The consumer's presets: a 4-byte UINT32 for 1002, an 8-byte zeroed value for the BOOL8.
  uint32_t packet = 0;
  size_t size = 4;
  INFO_DATATYPE type = INFO_DATATYPE_UINT32;
  ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_VEXA_OPTIMAL_PACKET_SIZE, &type, &packet, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(packet, 8192u);
  // All eight bytes are compared, so the variable has to start at zero: an answer that fills one
  // byte leaves the other seven as they were.
  uint64_t defines = 0;
  size = 8;
  ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_DEFINES_PAYLOADSIZE, &type, &defines, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(defines, 0u);
}

TEST_F(Stream, FramesArriveInOrderWithTheirInformation) {
  announce(4);
  start();
  // Adds up the missing frame IDs: after IDs 1, 2 and 5 the steps add 0, 0 and 2, so gaps is 2.
  // IDs are expected to start above 0, which makes 0 a usable value for "nothing seen yet".
  uint64_t lastId = 0, lastStamp = 0, gaps = 0;
  for (int i = 0; i < 10; ++i) {
    const EVENT_NEW_BUFFER_DATA d = next();
    const uint64_t id = bufferInfo(d.BufferHandle, BUFFER_INFO_FRAMEID).as<uint64_t>();
    const uint64_t stamp = bufferInfo(d.BufferHandle, BUFFER_INFO_TIMESTAMP).as<uint64_t>();
    EXPECT_GT(id, lastId);  // a frame lost while this thread was slow leaves a gap
    gaps += id - lastId - 1;
    EXPECT_GT(stamp, lastStamp);
    lastId = id;
    lastStamp = stamp;
    EXPECT_EQ(d.pUserPointer, bufferInfo(d.BufferHandle, BUFFER_INFO_USER_PTR).as<void*>());
    const auto* pixels = static_cast<const uint8_t*>(bufferInfo(d.BufferHandle, BUFFER_INFO_BASE).as<void*>());
    EXPECT_EQ(pixels[0], 0);
    // Pixel x = 5 of row y = 3, at byte 1925, so the expected value is 11. A wrong line pitch
    // would show here, while pixel 0 alone would not reveal it.
    EXPECT_EQ(pixels[640 * 3 + 5], static_cast<uint8_t>(5 + 2 * 3));  // Mono8 scene: x + 2y
    // Queued again only after the information and pixels have been read, because from here on the
    // producer may fill the buffer with a new frame.
    ASSERT_EQ(p.DSQueueBuffer(ds, d.BufferHandle), GC_ERR_SUCCESS);
  }
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  // A stream that is already stopped refuses a second stop, and does so with this status.
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE);
  // Not an equality: frames lost after the tenth delivery raise the count too, but no later ID is
  // read that would show their gap.
  EXPECT_LE(gaps, streamCount(STREAM_INFO_NUM_UNDERRUN));
}

TEST_F(Stream, BufferInformationHasTheStandardDataTypes) {
  announce(2);
  start();
  // The buffer is not queued again in this test, so the answers below all describe the same
  // delivered frame.
  const EVENT_NEW_BUFFER_DATA d = next();
  struct Row {
    BUFFER_INFO_CMD cmd;
    INFO_DATATYPE type;
  };
  const Row rows[] = {
      {BUFFER_INFO_BASE, INFO_DATATYPE_PTR},          {BUFFER_INFO_SIZE, INFO_DATATYPE_SIZET},
      {BUFFER_INFO_USER_PTR, INFO_DATATYPE_PTR},      {BUFFER_INFO_TIMESTAMP, INFO_DATATYPE_UINT64},
      {BUFFER_INFO_NEW_DATA, INFO_DATATYPE_BOOL8},    {BUFFER_INFO_IS_QUEUED, INFO_DATATYPE_BOOL8},
      {BUFFER_INFO_IS_ACQUIRING, INFO_DATATYPE_BOOL8}, {BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8},
      {BUFFER_INFO_TLTYPE, INFO_DATATYPE_STRING},     {BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET},
      {BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET},       {BUFFER_INFO_HEIGHT, INFO_DATATYPE_SIZET},
      {BUFFER_INFO_XOFFSET, INFO_DATATYPE_SIZET},     {BUFFER_INFO_YOFFSET, INFO_DATATYPE_SIZET},
      {BUFFER_INFO_XPADDING, INFO_DATATYPE_SIZET},    {BUFFER_INFO_YPADDING, INFO_DATATYPE_SIZET},
      {BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64},    {BUFFER_INFO_IMAGEPRESENT, INFO_DATATYPE_BOOL8},
      {BUFFER_INFO_IMAGEOFFSET, INFO_DATATYPE_SIZET}, {BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET},
      {BUFFER_INFO_PIXELFORMAT, INFO_DATATYPE_UINT64}, {BUFFER_INFO_PIXELFORMAT_NAMESPACE, INFO_DATATYPE_UINT64},
      {BUFFER_INFO_DELIVERED_IMAGEHEIGHT, INFO_DATATYPE_SIZET},
      {BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, INFO_DATATYPE_SIZET},
      {BUFFER_INFO_CHUNKLAYOUTID, INFO_DATATYPE_UINT64}, {BUFFER_INFO_PIXEL_ENDIANNESS, INFO_DATATYPE_INT32},
      {BUFFER_INFO_DATA_SIZE, INFO_DATATYPE_SIZET},   {BUFFER_INFO_TIMESTAMP_NS, INFO_DATATYPE_UINT64},
      {BUFFER_INFO_DATA_LARGER_THAN_BUFFER, INFO_DATATYPE_BOOL8},
      {BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8}};
  for (const Row& r : rows) {
    const Info i = bufferInfo(d.BufferHandle, r.cmd);
    EXPECT_EQ(i.status, GC_ERR_SUCCESS) << r.cmd;
    EXPECT_EQ(i.type, r.type) << r.cmd;
  }
  // A known command may still have no answer for this kind of frame; the refusal is NOT_AVAILABLE,
  // where an unknown command gets INVALID_PARAMETER.
  EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_FILENAME).status, GC_ERR_NOT_AVAILABLE);
  EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_PAYLOADTYPE).as<size_t>(), static_cast<size_t>(PAYLOAD_TYPE_IMAGE));
  EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_PIXELFORMAT_NAMESPACE).as<uint64_t>(),
            static_cast<uint64_t>(PIXELFORMAT_NAMESPACE_PFNC_32BIT));
  EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_SIZE_FILLED).as<size_t>(), 640u * 480u);
  EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_IS_INCOMPLETE).as<uint8_t>(), 0);
  // The consumer's way for the boolean: one byte.
  uint8_t incomplete = 7;
  size_t size = 1;
  INFO_DATATYPE type = INFO_DATATYPE_BOOL8;
  EXPECT_EQ(p.DSGetBufferInfo(ds, d.BufferHandle, BUFFER_INFO_IS_INCOMPLETE, &type, &incomplete, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(incomplete, 0);
}

TEST_F(Stream, EveryPixelFormatHasItsSizeAndScene) {
  struct Row {
    uint32_t code;
    // Counted over a pair so that formats sharing colour between two pixels fit the same table.
    // For RGB8 the value 6 gives a payload of 640 * 480 * 6 / 2 = 921600 bytes.
    uint32_t bytesPerPixel2;  // bytes per two pixels
    std::vector<uint8_t> first;  // bytes of the first two pixels at (0,0) and (1,0)
  };
  // Samples wider than 8 bits are stored low byte first: BayerRG10's second pixel is 344 = 0x0158,
  // hence 0x58, 1. The 8-bit scene value is scaled up to the format's depth, by 4 for 10 bits, 16
  // for 12 and 256 for 16. In the RGB and BGR rows red carries the 1 of the second pixel, so its
  // place in the triple tells the two byte orders apart.
  const Row rows[] = {
      {0x01080001, 2, {0, 1}},                      // Mono8
      {0x01100003, 4, {0, 0, 4, 0}},                // Mono10
      {0x01100005, 4, {0, 0, 16, 0}},               // Mono12
      {0x01100007, 4, {0, 0, 0, 1}},                // Mono16
      {0x01080009, 2, {0, 86}},                     // BayerRG8: R then G (+85)
      {0x01080008, 2, {85, 1}},                     // BayerGR8: G then R
      {0x0108000A, 2, {85, 171}},                   // BayerGB8: G then B (+170)
      {0x0108000B, 2, {170, 86}},                   // BayerBG8
      {0x0110000D, 4, {0, 0, 0x58, 1}},             // BayerRG10: (1+85)*4 = 344
      {0x01100011, 4, {0, 0, 0x60, 5}},             // BayerRG12: 86*16 = 1376
      {0x0110002F, 4, {0, 0, 0, 86}},               // BayerRG16: 86*256
      {0x02180014, 6, {0, 0, 0, 1, 0, 0}},          // RGB8
      {0x02180015, 6, {0, 0, 0, 0, 0, 1}},          // BGR8
      {0x02100032, 4, {0, 0, 1, 0}},                // YUV422_8 (Y U Y V)
      {0x0210001F, 4, {0, 0, 0, 1}},                // YUV422_8_UYVY (U Y V Y)
  };
  setFrameRate(0);
  for (const Row& r : rows) {
    setFeature("PixelFormat", r.code);
    // Fatal, since the buffer made next takes its size from the same register.
    ASSERT_EQ(payload(), 640u * 480u * r.bytesPerPixel2 / 2) << std::hex << r.code;
    std::vector<uint8_t> mem(payload());
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(p.DSAnnounceBuffer(ds, mem.data(), mem.size(), nullptr, &b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
    // A count of 1 lets the stream end by itself after one frame, so the buffer keeps the picture
    // that is compared below.
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
    startCamera(remote);
    next();
    EXPECT_EQ(bufferInfo(b, BUFFER_INFO_PIXELFORMAT).as<uint64_t>(), r.code);
    // Reads the test's own memory directly, which works because the buffer was announced over mem
    // and not allocated by the producer.
    EXPECT_EQ(std::vector<uint8_t>(mem.begin(), mem.begin() + r.first.size()), r.first) << std::hex << r.code;
    // The stop is still called, and still succeeds, although the count of one has been used up.
    ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // A second registration of the same event on the stream would be refused, so it is removed
    // before the next format registers it again.
    ASSERT_EQ(p.GCUnregisterEvent(ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    // Must come before the end of the loop body, where mem is freed; otherwise the stream would
    // keep a buffer over released memory. The two output pointers may be null when the caller
    // doesn't want them.
    ASSERT_EQ(p.DSRevokeBuffer(ds, b, nullptr, nullptr), GC_ERR_SUCCESS);
  }
}

TEST_F(Stream, QueuedBuffersCannotBeRevokedUntilDiscarded) {
  announce(3);
  for (BUFFER_HANDLE b : buffers) ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  // A buffer can stand in the queue once; queueing it again is refused and does not add a second
  // entry.
  EXPECT_EQ(p.DSQueueBuffer(ds, buffers[0]), GC_ERR_RESOURCE_IN_USE);
  void* base = nullptr;
  void* priv = nullptr;
  EXPECT_EQ(p.DSRevokeBuffer(ds, buffers[0], &base, &priv), GC_ERR_RESOURCE_IN_USE);
  // Takes the buffers out of the queues but leaves them announced, which is what makes the same
  // revoke succeed on the next line.
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSRevokeBuffer(ds, buffers[0], &base, &priv), GC_ERR_SUCCESS);
  // Revoking hands back what announce() passed in: the first block of test memory and the user
  // pointer 0 + 1.
  EXPECT_EQ(base, memory[0].data());
  EXPECT_EQ(priv, reinterpret_cast<void*>(1));
  ASSERT_EQ(p.DSRevokeBuffer(ds, buffers[1], &base, &priv), GC_ERR_SUCCESS);
  EXPECT_EQ(base, nullptr);  // producer memory is gone with the buffer
  EXPECT_EQ(p.DSRevokeBuffer(ds, buffers[1], &base, &priv), GC_ERR_INVALID_HANDLE);
  BUFFER_HANDLE id = nullptr;
  // Indices close up after a revoke: with the first two buffers gone, the third has moved to index
  // 0 and index 1 is out of range.
  ASSERT_EQ(p.DSGetBufferID(ds, 0, &id), GC_ERR_SUCCESS);
  EXPECT_EQ(id, buffers[2]);
  EXPECT_EQ(p.DSGetBufferID(ds, 1, &id), GC_ERR_INVALID_INDEX);
}

TEST_F(Stream, FlushMovesBuffersBetweenQueues) {
  announce(3);
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  // No acquisition is started in this test; the flush operations alone move the buffers. Three go
  // to the input queue, then three to the output queue; next() takes one and leaves two, the
  // discard drops these to 0, and the last flush brings back all three.
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
  auto count = [&](STREAM_INFO_CMD c) {
    return query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.DSGetInfo(ds, c, t, b, s); }).as<size_t>();
  };
  EXPECT_EQ(count(STREAM_INFO_NUM_QUEUED), 3u);
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
  EXPECT_EQ(count(STREAM_INFO_NUM_AWAIT_DELIVERY), 3u);
  const EVENT_NEW_BUFFER_DATA d = next();
  EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_NEW_DATA).as<uint8_t>(), 0);  // flushed, never filled
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_OUTPUT_DISCARD), GC_ERR_SUCCESS);
  EXPECT_EQ(count(STREAM_INFO_NUM_AWAIT_DELIVERY), 0u);
  // Collects the delivered buffer as well as the two discarded ones, so the count is 3 again
  // without any call to DSQueueBuffer.
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
  EXPECT_EQ(count(STREAM_INFO_NUM_QUEUED), 3u);
  EXPECT_EQ(p.DSFlushQueue(ds, 99), GC_ERR_INVALID_PARAMETER);
}

TEST_F(Stream, IncompleteFramesOnRequest) {
  announce(4);
  // Set before the camera starts, so that counting begins at the first frame: with 2, frames 2 and
  // 4 come incomplete. The hook names the camera VX0001, the same device that the fixture opens as
  // GEV-DEV0.
  ASSERT_EQ(p.SimCam_SetIncompleteEvery("VX0001", 2), GC_ERR_SUCCESS);
  start();
  for (int i = 1; i <= 4; ++i) {
    const EVENT_NEW_BUFFER_DATA d = next();
    const bool incomplete = bufferInfo(d.BufferHandle, BUFFER_INFO_IS_INCOMPLETE).as<uint8_t>() != 0;
    EXPECT_EQ(incomplete, i % 2 == 0) << i;
    const size_t filled = bufferInfo(d.BufferHandle, BUFFER_INFO_SIZE_FILLED).as<size_t>();
    // An incomplete frame carries half the image: 153600 of 307200 bytes, which at 640 bytes a
    // line is 240 delivered lines of 480.
    EXPECT_EQ(filled, incomplete ? 640u * 480u / 2 : 640u * 480u);
    EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_DELIVERED_IMAGEHEIGHT).as<size_t>(), incomplete ? 240u : 480u);
    ASSERT_EQ(p.DSQueueBuffer(ds, d.BufferHandle), GC_ERR_SUCCESS);
  }
}

TEST_F(Stream, SmallBufferGetsAnIncompleteFrame) {
  // Room for 1000 bytes against a payload of 307200. The frame is still delivered, cut at the
  // buffer's size, and flagged both as incomplete and as larger than the buffer.
  announce(1, 1000);
  start();
  const EVENT_NEW_BUFFER_DATA d = next();
  EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_IS_INCOMPLETE).as<uint8_t>(), 1);
  EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_DATA_LARGER_THAN_BUFFER).as<uint8_t>(), 1);
  EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_SIZE_FILLED).as<size_t>(), 1000u);
}

// Chunk mode lays the frame out as GigE Vision does: image, timestamp and frame ID, each
// followed by a big-endian trailer of chunk ID and length; DSGetBufferChunkData lists the data.
TEST_F(Stream, ChunkDataFollowsTheImage) {
  // Switched on before announce(), because the payload grows with it and the buffers take their
  // size from the payload.
  setFeature("ChunkModeActive", 1);
  const size_t image = 640 * 480;
  // The image and its 8-byte trailer, then two chunks of 8 data bytes and 8 trailer bytes each:
  // 307200 + 8 + 32 = 307240.
  ASSERT_EQ(payload(), image + 8 + 2 * (8 + 8));
  announce(2);
  start();
  const EVENT_NEW_BUFFER_DATA d = next();
  EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_PAYLOADTYPE).as<size_t>(), static_cast<size_t>(PAYLOAD_TYPE_CHUNK_DATA));
  EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_CONTAINS_CHUNKDATA).as<uint8_t>(), 1);
  EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_SIZE_FILLED).as<size_t>(), payload());
  size_t n = 0;
  // With a null array the call returns just the number of chunks. It is 2, so the image chunk,
  // though present in the buffer, is not among them.
  ASSERT_EQ(p.DSGetBufferChunkData(ds, d.BufferHandle, nullptr, &n), GC_ERR_SUCCESS);
  ASSERT_EQ(n, 2u);
  SINGLE_CHUNK_DATA chunks[2];
  ASSERT_EQ(p.DSGetBufferChunkData(ds, d.BufferHandle, chunks, &n), GC_ERR_SUCCESS);
  const NodeView& v = *camera;
  // The description holds the chunk IDs as hexadecimal text, hence base 16. Taking them from there
  // checks that the camera's description and the delivered data agree.
  const uint64_t timestampId = std::stoull(v.node("ChunkTimestampPort").child_value("ChunkID"), nullptr, 16);
  const uint64_t frameIdId = std::stoull(v.node("ChunkFrameIDPort").child_value("ChunkID"), nullptr, 16);
  EXPECT_EQ(chunks[0].ChunkID, timestampId);
  EXPECT_EQ(chunks[1].ChunkID, frameIdId);
  // Offsets point at chunk data, not trailers. The timestamp follows the image trailer at 307208;
  // its 8 bytes and its trailer put the frame ID at 307224.
  EXPECT_EQ(chunks[0].ChunkOffset, static_cast<ptrdiff_t>(image + 8));
  EXPECT_EQ(chunks[1].ChunkOffset, static_cast<ptrdiff_t>(image + 24));
  EXPECT_EQ(chunks[1].ChunkLength, 8u);
  const auto* base = static_cast<const uint8_t*>(bufferInfo(d.BufferHandle, BUFFER_INFO_BASE).as<void*>());
  uint64_t stamp = 0, frame = 0;
  // The chunk values are compared in host byte order, whereas the trailers are big-endian and need
  // be32 below. memcpy avoids any demand on the alignment of the chunk offsets.
  std::memcpy(&stamp, base + chunks[0].ChunkOffset, 8);
  std::memcpy(&frame, base + chunks[1].ChunkOffset, 8);
  EXPECT_EQ(stamp, bufferInfo(d.BufferHandle, BUFFER_INFO_TIMESTAMP).as<uint64_t>());
  EXPECT_EQ(frame, bufferInfo(d.BufferHandle, BUFFER_INFO_FRAMEID).as<uint64_t>());
  // Builds the number from the most significant byte on, so the bytes 0, 0, 0, 8 give 8 on any
  // host. Each byte is widened to 32 bits before the shift.
  auto be32 = [&](size_t at) {
    return uint32_t{base[at]} << 24 | uint32_t{base[at + 1]} << 16 | uint32_t{base[at + 2]} << 8 | base[at + 3];
  };
  const size_t end = payload();
  EXPECT_EQ(be32(end - 8), frameIdId);  // the last trailer closes the buffer
  EXPECT_EQ(be32(end - 4), 8u);
  EXPECT_EQ(be32(image), 1u);  // the image chunk
  EXPECT_EQ(be32(image + 4), image);
  // Room for one entry where two exist: the call is refused instead of returning a shortened list.
  size_t one = 1;
  EXPECT_EQ(p.DSGetBufferChunkData(ds, d.BufferHandle, chunks, &one), GC_ERR_BUFFER_TOO_SMALL);
}

TEST_F(Stream, WaitsTimeOutAndCanBeKilled) {
  announce(1);
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  next(GC_ERR_TIMEOUT, 20);  // nothing queued, nothing started
  // The pause gives the main thread time to enter its wait, so that the kill meets a wait in
  // progress.
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(p.EventKill(event), GC_ERR_SUCCESS);
  });
  // No buffer is queued and no acquisition runs, so only the kill can end this endless wait;
  // without it the test would hang.
  next(GC_ERR_ABORT, GENTL_INFINITE);
  killer.join();
  EVENT_HANDLE twice = nullptr;
  EXPECT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &twice), GC_ERR_RESOURCE_IN_USE);
  // A data stream does not offer this event type, which is a different refusal from registering
  // the same event twice.
  EXPECT_EQ(p.GCRegisterEvent(ds, EVENT_REMOTE_DEVICE, &twice), GC_ERR_NOT_IMPLEMENTED);
  const Info size = query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.EventGetInfo(event, EVENT_SIZE_MAX, t, b, s); });
  EXPECT_EQ(size.type, INFO_DATATYPE_SIZET);
  EXPECT_EQ(size.as<size_t>(), sizeof(EVENT_NEW_BUFFER_DATA));
  ASSERT_EQ(p.GCUnregisterEvent(ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
  EVENT_NEW_BUFFER_DATA d{};
  size_t n = sizeof d;
  // The handle died with the registration. A timeout of 0 keeps the call from waiting, and the
  // answer must be the invalid handle, not a timeout.
  EXPECT_EQ(p.EventGetData(event, &d, &n, 0), GC_ERR_INVALID_HANDLE);
}

TEST_F(Stream, AcquisitionOfACountEnds) {
  announce(4);
  setFrameRate(0);
  for (BUFFER_HANDLE b : buffers) ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  // Two frames are asked for while four buffers are queued, so the timeout on the third wait comes
  // from the count and not from a lack of buffers.
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS);
  // The stream is still acquiring, so a second start is refused even with the same arguments.
  EXPECT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_RESOURCE_IN_USE);
  startCamera(remote);
  next();
  next();
  next(GC_ERR_TIMEOUT, 50);
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
}

// The stacked buffer information answers every entry as DSGetBufferInfo answers its command:
// values, types, sizes and refusals, also for commands a test switched off and for a fill whose
// information claims more than the buffer holds.
TEST_F(Stream, StackedInformationAnswersEachEntryAsTheSingleCall) {
  // These two hooks are looked up by name in the loaded library. The null checks that follow make
  // a missing export a plain test failure instead of a call through a null pointer.
  auto setAvailable = reinterpret_cast<PSimCam_SetBufferInfoAvailable>(dlsym(p.lib, "SimCam_SetBufferInfoAvailable"));
  auto bufferFault = reinterpret_cast<PSimCam_InjectBufferFault>(dlsym(p.lib, "SimCam_InjectBufferFault"));
  ASSERT_NE(setAvailable, nullptr);
  ASSERT_NE(bufferFault, nullptr);
  std::vector<BUFFER_INFO_CMD> commands;
  // Relies on the command values being consecutive from BASE to CONTAINS_CHUNKDATA. Commands that
  // are refused for this frame, such as the file name, are included on purpose: refusals are
  // compared too.
  for (BUFFER_INFO_CMD c = BUFFER_INFO_BASE; c <= BUFFER_INFO_CONTAINS_CHUNKDATA; ++c) commands.push_back(c);
  commands.push_back(BUFFER_INFO_CUSTOM_ID);  // unknown
  struct Phase {
    const char* what;
    std::vector<BUFFER_INFO_CMD> off;
    bool oversized;
  } phases[] = {{"every command answered", {}, false},
                {"commands switched off", {BUFFER_INFO_WIDTH, BUFFER_INFO_FRAMEID, BUFFER_INFO_IS_INCOMPLETE}, false},
                {"information beyond the buffer", {}, true}};
  announce(2);
  start();
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.what);
    if (phase.oversized) { ASSERT_EQ(bufferFault("VX0001", SIMCAM_FAULT_OVERSIZED_INFO), 0); }
    // Switched off before either form of the call is made, so that both see the same set of
    // available commands.
    for (BUFFER_INFO_CMD c : phase.off) ASSERT_EQ(setAvailable(c, 0), 0);
    const EVENT_NEW_BUFFER_DATA d = next();
    constexpr size_t kRoom = 64;
    std::vector<std::array<uint8_t, kRoom>> stacked(commands.size()), single(commands.size());
    std::vector<DS_BUFFER_INFO_STACKED> entries(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
      // Both arrays get the same pattern and are compared in full, so bytes written past the
      // reported size, or written by a refused command in one form only, show as a difference.
      stacked[i].fill(0xA5);
      single[i].fill(0xA5);
      // The result starts as an error and the type as unknown, so an entry that the call skipped
      // cannot pass for an answered one.
      entries[i] = {commands[i], INFO_DATATYPE_UNKNOWN, stacked[i].data(), kRoom, GC_ERR_ERROR};
    }
    ASSERT_EQ(p.DSGetBufferInfoStacked(ds, d.BufferHandle, entries.data(), entries.size()), GC_ERR_SUCCESS);
    for (size_t i = 0; i < commands.size(); ++i) {
      SCOPED_TRACE(commands[i]);
      INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
      size_t size = kRoom;
      // Asked after the stacked call about the same buffer, which is not queued again until the
      // comparison is done; a new frame therefore cannot change the answers in between.
      const GC_ERROR status = p.DSGetBufferInfo(ds, d.BufferHandle, commands[i], &type, single[i].data(), &size);
      EXPECT_EQ(entries[i].iResult, status);
      EXPECT_EQ(entries[i].iType, type);
      EXPECT_EQ(entries[i].iSize, size);
      EXPECT_EQ(stacked[i], single[i]);
    }
    for (BUFFER_INFO_CMD c : phase.off) {
      // Switched on again at the end of the phase so that the next one starts with all commands
      // available. The entries still hold the results from before, which must be refusals.
      ASSERT_EQ(setAvailable(c, 1), 0);
      const auto at = std::find(commands.begin(), commands.end(), c) - commands.begin();
      EXPECT_EQ(entries[at].iResult, GC_ERR_NOT_AVAILABLE);
    }
    ASSERT_EQ(p.DSQueueBuffer(ds, d.BufferHandle), GC_ERR_SUCCESS);
  }
}

// The call's own status covers the handles and the array; an entry's faults stay in its entry.
TEST_F(Stream, StackedInformationChecksTheCallAndEachEntry) {
  announce(2);
  start();
  const EVENT_NEW_BUFFER_DATA d = next();
  uint64_t frameId = 0;
  uint32_t shortField = 0;
  size_t filled = 0;
  // Builds a fresh array for each call, with results reset to the error marker. The entries share
  // the local variables above: the two full-size frameId entries write to the same place, so the
  // unknown command after the good one must leave the frame ID untouched.
  auto entries = [&] {
    return std::vector<DS_BUFFER_INFO_STACKED>{
        {BUFFER_INFO_FRAMEID, INFO_DATATYPE_UNKNOWN, &shortField, sizeof shortField, GC_ERR_ERROR},  // too small
        {BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_UNKNOWN, &filled, sizeof filled, GC_ERR_ERROR},
        {BUFFER_INFO_FRAMEID, INFO_DATATYPE_UNKNOWN, nullptr, 0, GC_ERR_ERROR},  // asks the size
        {BUFFER_INFO_FRAMEID, INFO_DATATYPE_UNKNOWN, &frameId, sizeof frameId, GC_ERR_ERROR},
        {BUFFER_INFO_CUSTOM_ID, INFO_DATATYPE_UNKNOWN, &frameId, sizeof frameId, GC_ERR_ERROR}};
  };
  // The counts are taken just before the call, because only their growth matters. The stacked call
  // has to count once under its own name and must not show up as single calls.
  const uint64_t singleCalls = p.SimCam_GetCallCount("DSGetBufferInfo");
  const uint64_t stackedCalls = p.SimCam_GetCallCount("DSGetBufferInfoStacked");
  std::vector<DS_BUFFER_INFO_STACKED> e = entries();
  ASSERT_EQ(p.DSGetBufferInfoStacked(ds, d.BufferHandle, e.data(), e.size()), GC_ERR_SUCCESS);
  // One entry that fails does not stop the others: the call itself succeeds and the following
  // entries are answered.
  EXPECT_EQ(e[0].iResult, GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(shortField, 0u);
  EXPECT_EQ(e[1].iResult, GC_ERR_SUCCESS);
  EXPECT_EQ(e[1].iType, INFO_DATATYPE_SIZET);
  EXPECT_EQ(filled, 640u * 480u);
  EXPECT_EQ(e[2].iResult, GC_ERR_SUCCESS);
  EXPECT_EQ(e[2].iSize, sizeof(uint64_t));
  EXPECT_EQ(e[3].iResult, GC_ERR_SUCCESS);
  EXPECT_EQ(e[3].iType, INFO_DATATYPE_UINT64);
  EXPECT_EQ(frameId, 1u);
  EXPECT_EQ(e[4].iResult, GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.SimCam_GetCallCount("DSGetBufferInfoStacked"), stackedCalls + 1);
  EXPECT_EQ(p.SimCam_GetCallCount("DSGetBufferInfo"), singleCalls);
  char args[256] = {};
  size_t argsSize = sizeof args;
  ASSERT_EQ(p.SimCam_GetLastArgs("DSGetBufferInfoStacked", args, &argsSize), GC_ERR_SUCCESS);
  EXPECT_NE(std::string(args).find("iNumInfos=5"), std::string::npos) << args;

  // Each failing row has one thing wrong while the rest is valid, so the status can be put down to
  // that one argument. The null array is an error with a count of 5 but accepted with a count of
  // 0.
  struct Call {
    const char* what;
    DS_HANDLE stream;
    BUFFER_HANDLE buffer;
    bool nullArray;
    size_t count;
    GC_ERROR want;
  } const calls[] = {{"unknown stream", reinterpret_cast<DS_HANDLE>(0x1234), d.BufferHandle, false, 5, GC_ERR_INVALID_HANDLE},
                     {"a device for a stream", dev, d.BufferHandle, false, 5, GC_ERR_INVALID_HANDLE},
                     {"unknown buffer", ds, reinterpret_cast<BUFFER_HANDLE>(0x1234), false, 5, GC_ERR_INVALID_HANDLE},
                     {"null array with entries", ds, d.BufferHandle, true, 5, GC_ERR_INVALID_PARAMETER},
                     {"null array without entries", ds, d.BufferHandle, true, 0, GC_ERR_SUCCESS},
                     {"no entries", ds, d.BufferHandle, false, 0, GC_ERR_SUCCESS}};
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    e = entries();
    EXPECT_EQ(p.DSGetBufferInfoStacked(c.stream, c.buffer, c.nullArray ? nullptr : e.data(), c.count), c.want);
    // Holds for refused calls and for a count of 0 alike: the entries still carry their starting
    // marker.
    for (const DS_BUFFER_INFO_STACKED& entry : e) EXPECT_EQ(entry.iResult, GC_ERR_ERROR) << "no entry answered";
  }
  // The instrumentation's injected status answers the whole call.
  ASSERT_EQ(p.SimCam_InjectStatus("DSGetBufferInfoStacked", 1, GC_ERR_IO, 1), GC_ERR_SUCCESS);
  e = entries();
  // The injected status is used up by one call: this one gets it, and the identical call after it
  // succeeds.
  EXPECT_EQ(p.DSGetBufferInfoStacked(ds, d.BufferHandle, e.data(), e.size()), GC_ERR_IO);
  EXPECT_EQ(p.DSGetBufferInfoStacked(ds, d.BufferHandle, e.data(), e.size()), GC_ERR_SUCCESS);
}

// As on a real camera, the data stream alone receives nothing: frames come between the camera's
// AcquisitionStart and AcquisitionStop, numbered on from one start to the next, and a closed
// connection stops the camera.
TEST_F(Stream, TheCameraSendsFramesOnlyBetweenAcquisitionStartAndStop) {
  // The addresses in the camera's description must match the constants that the test harness knows
  // for the two commands.
  EXPECT_EQ(camera->reg("AcquisitionStart").address, kAcquisitionStart);
  EXPECT_EQ(camera->reg("AcquisitionStop").address, kAcquisitionStop);
  setFrameRate(0);
  announce(2);
  for (BUFFER_HANDLE b : buffers) ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  // Stream running and buffers queued, yet nothing arrives: the started count stays 0 and both
  // buffers stay in the queue.
  next(GC_ERR_TIMEOUT, 50);
  EXPECT_EQ(streamCount(STREAM_INFO_NUM_STARTED), 0u);
  EXPECT_EQ(streamCount(STREAM_INFO_NUM_QUEUED), 2u);
  startCamera(remote);
  const EVENT_NEW_BUFFER_DATA first = next(), second = next();
  EXPECT_EQ(bufferInfo(first.BufferHandle, BUFFER_INFO_FRAMEID).as<uint64_t>(), 1u);
  EXPECT_EQ(bufferInfo(second.BufferHandle, BUFFER_INFO_FRAMEID).as<uint64_t>(), 2u);
  stopCamera(remote);
  // One buffer is returned while the camera is stopped. It stays queued through the wait, then
  // receives frame 3 after the next start, so the stop has not reset the numbering.
  ASSERT_EQ(p.DSQueueBuffer(ds, first.BufferHandle), GC_ERR_SUCCESS);
  next(GC_ERR_TIMEOUT, 50);
  EXPECT_EQ(streamCount(STREAM_INFO_NUM_QUEUED), 1u);
  startCamera(remote);
  EXPECT_EQ(bufferInfo(next().BufferHandle, BUFFER_INFO_FRAMEID).as<uint64_t>(), 3u);
  EXPECT_EQ(streamCount(STREAM_INFO_NUM_UNDERRUN), 0u);  // free run loses nothing

  // The camera stays started until its connection closes.
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
  dev = openDevice(iface, "GEV-DEV0");
  ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
  // The handles belonged to the closed stream. announce() appends, so without this the list would
  // begin with a dead handle and buffers[0] would be the wrong one.
  buffers.clear();
  announce(1);
  ASSERT_EQ(p.DSQueueBuffer(ds, buffers[0]), GC_ERR_SUCCESS);
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  next(GC_ERR_TIMEOUT, 50);
  startCamera(remote);
  // Numbering starts over with a new connection, in contrast to a stop and start within the same
  // one, where it went on to 3.
  EXPECT_EQ(bufferInfo(next().BufferHandle, BUFFER_INFO_FRAMEID).as<uint64_t>(), 1u);
}

// A camera that went offline has restarted when it comes back: stopped until the next start.
TEST_F(Stream, ACameraBackOnlineWaitsForItsNextStart) {
  setFrameRate(0);
  announce(1);
  start();
  const EVENT_NEW_BUFFER_DATA d = next();
  ASSERT_EQ(p.SimCam_SetDeviceOffline("VX0001", 1), GC_ERR_SUCCESS);
  ASSERT_EQ(p.SimCam_SetDeviceOffline("VX0001", 0), GC_ERR_SUCCESS);
  // Queued only after the offline spell: in free run a buffer returned earlier could be filled at
  // once, and the timeout below would prove nothing.
  ASSERT_EQ(p.DSQueueBuffer(ds, d.BufferHandle), GC_ERR_SUCCESS);
  next(GC_ERR_TIMEOUT, 50);
  startCamera(remote);
  // Frame 2, not 1: the connection stayed open, so the numbering goes on although the camera
  // itself had stopped.
  EXPECT_EQ(bufferInfo(next().BufferHandle, BUFFER_INFO_FRAMEID).as<uint64_t>(), 2u);
}

// SingleFrame and MultiFrame expose their frames at each AcquisitionStart and stop by themselves.
TEST_F(Stream, SingleFrameAndMultiFrameStopByThemselves) {
  // SingleFrame is given a frame count of 5 and still yields one frame, which shows that the count
  // matters only in MultiFrame.
  struct Case {
    const char* mode;
    uint32_t frameCount;
    uint64_t framesPerStart;
  } const cases[] = {{"SingleFrame", 5, 1}, {"MultiFrame", 3, 3}, {"MultiFrame", 1, 1}};
  const auto modes = camera->entries("AcquisitionMode");
  // Turns a mode name into its register value by way of the description. ADD_FAILURE reports an
  // unknown name because ASSERT can't be used in a lambda that returns a value.
  auto modeValue = [&](const std::string& name) {
    for (const auto& [entry, value] : modes) {
      if (entry == name) return static_cast<uint32_t>(value);
    }
    ADD_FAILURE() << name;
    return uint32_t{0};
  };
  setFrameRate(0);
  announce(4);
  for (BUFFER_HANDLE b : buffers) ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  // Runs on across modes and starts: two starts each of 1, 3 and 1 frames end at 10.
  uint64_t frameId = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.frameCount));
    setFeature("AcquisitionMode", modeValue(c.mode));
    setFeature("AcquisitionFrameCount", c.frameCount);
    // Two starts per setting show that the camera can be started again after stopping by itself,
    // with no AcquisitionStop between.
    for (int start = 0; start < 2; ++start) {
      startCamera(remote);
      std::vector<BUFFER_HANDLE> filled;
      for (uint64_t i = 0; i < c.framesPerStart; ++i) {
        const EVENT_NEW_BUFFER_DATA d = next();
        EXPECT_EQ(bufferInfo(d.BufferHandle, BUFFER_INFO_FRAMEID).as<uint64_t>(), ++frameId);
        filled.push_back(d.BufferHandle);
      }
      next(GC_ERR_TIMEOUT, 50);  // a buffer still waits, the camera has stopped
      // Four buffers are one more than the largest burst of 3, so a camera that failed to stop
      // would have somewhere to put an extra frame. The filled buffers go back only after this
      // check, since they would change the count.
      EXPECT_EQ(streamCount(STREAM_INFO_NUM_QUEUED), 4u - c.framesPerStart);
      for (BUFFER_HANDLE b : filled) ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    }
  }
}

// The camera numbers every frame it exposes: a frame lost for want of a queued buffer leaves a
// gap in the frame IDs as wide as the stream's lost-frame count grew (STREAM_INFO_NUM_UNDERRUN
// and StreamLostFrameCount alike).
TEST_F(Stream, LostFramesLeaveAGapInTheFrameIDs) {
  // A fixed rate, one frame every 2 ms, is needed here because free run loses nothing when the
  // queue is empty.
  setFrameRate(500);
  announce(2);
  start();
  for (uint64_t id = 1; id <= 2; ++id) EXPECT_EQ(bufferInfo(next().BufferHandle, BUFFER_INFO_FRAMEID).as<uint64_t>(), id);
  // Nothing queued: the frames the camera exposes now are lost.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Three lost frames take about 6 ms at this rate. The deadline of 10 seconds turns a camera that
  // never loses a frame into a failed check below instead of an endless loop.
  while (streamCount(STREAM_INFO_NUM_UNDERRUN) < 3 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stopCamera(remote);  // no frame is counted after it returns
  const uint64_t lost = streamCount(STREAM_INFO_NUM_UNDERRUN);
  ASSERT_GE(lost, 3u);
  // The stream handle serves as a port of its own, with its own description; the feature is read
  // there and not through the camera's port.
  const NodeView streamView(fetchDescription(p, ds));
  uint64_t lostFeature = 0;
  size_t size = sizeof lostFeature;
  ASSERT_EQ(p.GCReadPort(ds, streamView.reg("StreamLostFrameCount").address, &lostFeature, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(lostFeature, lost);
  for (BUFFER_HANDLE b : buffers) ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  startCamera(remote);
  // Two frames were delivered before the gap. With lost = 3, frames 3, 4 and 5 are missing and the
  // next one is 6.
  EXPECT_EQ(bufferInfo(next().BufferHandle, BUFFER_INFO_FRAMEID).as<uint64_t>(), 2 + lost + 1);
}

// acquisition_start=auto (or VEXA_SIMCAM_ACQUISITION_START=auto for devices without the key)
// brings back frames from DSStartAcquisition on, the commands only counted.
TEST(StreamAcquisitionStart, TheAutoSwitchStreamsWithoutTheCommand) {
  // The table pairs the environment with the device's own key. The key wins where it is given: CMD
  // waits for the command even under "auto", while PLAIN, which has no key, follows the
  // environment.
  struct Case {
    const char* env;  // nullptr: unset
    const char* device;
    bool framesWithoutCommand;
  } const cases[] = {{nullptr, "PLAIN", false}, {nullptr, "AUTO", true}, {nullptr, "CMD", false},
                     {"auto", "PLAIN", true},   {"auto", "AUTO", true},  {"auto", "CMD", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "unset") + " " + c.device);
    ConfiguredProducer cp("VexaSimCam4.cti");
    if (c.env != nullptr) {
      // Set before the producer is started below, so that the setting is in place when the start
      // looks for it.
      ASSERT_EQ(setenv("VEXA_SIMCAM_ACQUISITION_START", c.env, 1), 0);
    }
    cp.start("[VexaSimCam4.cti]\nsystem tltype=Custom\ninterface id=N0\n"
             "device id=PLAIN width=64 height=8 fps=0\n"
             "device id=AUTO width=64 height=8 fps=0 acquisition_start=auto\n"
             "device id=CMD width=64 height=8 fps=0 acquisition_start=command\n",
             "N0");
    // Removed before the failure check, so that a start that failed cannot leave the variable
    // behind for later tests in the same process.
    unsetenv("VEXA_SIMCAM_ACQUISITION_START");
    // A fatal failure inside cp.start() leaves only that function, so it has to be looked for here
    // before its handles are used.
    if (::testing::Test::HasFatalFailure()) return;
    Producer& p = cp.p;
    DEV_HANDLE dev = nullptr;
    DS_HANDLE ds = nullptr;
    BUFFER_HANDLE b = nullptr;
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(p.IFOpenDevice(cp.iface, c.device, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
    // 64 x 8 at one byte per pixel, 512 bytes, matches the size in the configuration text.
    ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, 64 * 8, nullptr, &b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    EVENT_NEW_BUFFER_DATA d{};
    size_t size = sizeof d;
    // A frame that comes shows at once; one that does not, within this wait.
    EXPECT_EQ(p.EventGetData(event, &d, &size, c.framesWithoutCommand ? 5000 : 50),
              c.framesWithoutCommand ? GC_ERR_SUCCESS : GC_ERR_TIMEOUT);
    // Called with the stream running and the device, buffer and event still open; closing the
    // library is expected to succeed even so.
    EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
  }
}

}  // namespace
}  // namespace simtest
