// Which sound-server streams are left out, and the timeline on which the others are mixed.
#include <algorithm>

#include "pulse.h"

namespace plat::pulse {

// Collects the ids in a fixed order, declared id first, then the looked-up one, then the binary,
// skipping empty and repeated ones: a declared "a", a lookup giving "a" and a binary "b" yield
// {"a", "b"}.
std::vector<std::string> idsOf(const StreamFacts& facts, const ApplicationIdOf& applicationIdOf) {
  std::vector<std::string> ids;
  auto add = [&](const std::optional<std::string>& id) {
    if (id && !id->empty() && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
  };
  add(facts.applicationId);
  if (facts.processId && *facts.processId > 0 && applicationIdOf) add(applicationIdOf(*facts.processId));
  add(facts.processBinary);
  return ids;
}

// Answers without the lookup, which may be slow. An empty result means "not known yet" and comes
// only when there are excluded ids and a positive process id, so callers may then dereference
// processId unchecked.
std::optional<bool> excludedByProperties(const StreamFacts& facts, const std::set<std::string>& excludedIds,
                                         const std::set<int32_t>& excludedPids, int32_t ownPid) {
  if (facts.processId && ((ownPid > 0 && *facts.processId == ownPid) || excludedPids.count(*facts.processId)))
    return true;
  if (facts.applicationId && excludedIds.count(*facts.applicationId)) return true;
  if (facts.processBinary && excludedIds.count(*facts.processBinary)) return true;
  if (excludedIds.empty() || !facts.processId || *facts.processId <= 0) return false;
  return std::nullopt;
}

bool isExcluded(const StreamFacts& facts, const std::set<std::string>& excludedIds,
                const std::set<int32_t>& excludedPids, int32_t ownPid, const ApplicationIdOf& applicationIdOf) {
  if (auto known = excludedByProperties(facts, excludedIds, excludedPids, ownPid)) return *known;
  auto id = applicationIdOf ? applicationIdOf(*facts.processId) : std::nullopt;
  return id && excludedIds.count(*id);
}

namespace {
// Buffers handed on are at most this long, so one late burst does not become one huge buffer.
constexpr uint64_t MAX_EMIT_FRAMES = 4800;
}  // namespace

Mixer::Mixer(int channels, size_t maxLagFrames) : channels_(channels), maxLag_(maxLagFrames) {}

Mixer::Input* Mixer::find(int id) {
  for (auto& in : inputs_)
    if (in.id == id) return &in;
  return nullptr;
}

// Until it is aligned, the new input holds the mix at the present clock, since its data could
// belong anywhere after that.
int Mixer::inputAdd() {
  Input in;
  in.id = nextId_++;
  in.notBefore = clock_;
  inputs_.push_back(std::move(in));
  return inputs_.back().id;
}

bool Mixer::inputAligned(int id) const {
  for (auto& in : inputs_)
    if (in.id == id) return in.aligned;
  return false;
}

namespace {

// Drops what lies before the emitted position: it arrived too late to be heard.
template <class In>
void trim(In& in, uint64_t emitted, int channels, uint64_t* late) {
  // Without a place on the timeline nothing can be called late, so data that comes before
  // alignment piles up whole.
  if (!in.aligned) return;
  // `head` in the input counts samples, while `start` and the emitted position count frames.
  uint64_t head = in.start + in.head / size_t(channels);
  uint64_t avail = (in.data.size() - in.head) / size_t(channels);
  if (head < emitted) {
    uint64_t drop = std::min(emitted - head, avail);
    *late += drop;
    in.head += size_t(drop) * size_t(channels);
  }
  // Consumed samples are let go in large steps, so the copy is rare.
  if (in.head > 1 << 14 && in.head * 2 > in.data.size()) {
    in.data.erase(in.data.begin(), in.data.begin() + ptrdiff_t(in.head));
    // `start` is the position of data[0], so it must move on by exactly what was erased or the
    // rest would shift in time.
    in.start += in.head / size_t(channels);
    in.head = 0;
  }
}

}  // namespace

void Mixer::inputAlign(int id, uint64_t firstFrame) {
  Input* in = find(id);
  if (!in || in->aligned) return;
  in->aligned = true;
  in->start = firstFrame;
  trim(*in, emitted_, channels_, &late_);
}

// Null data is a hole: it is stored as zeros so that what follows keeps its place.
void Mixer::inputData(int id, const float* data, size_t frames) {
  Input* in = find(id);
  if (!in || in->ended || frames == 0) return;
  size_t samples = frames * size_t(channels_);
  if (data)
    in->data.insert(in->data.end(), data, data + samples);
  else
    in->data.resize(in->data.size() + samples, 0.0f);
  trim(*in, emitted_, channels_, &late_);
}

void Mixer::inputEnd(int id) {
  if (Input* in = find(id)) in->ended = true;
}

void Mixer::inputEndAt(int id, uint64_t position) {
  // The stop can only be moved earlier; a later position than one already set changes nothing.
  if (Input* in = find(id)) in->until = std::min(in->until, position);
}

bool Mixer::inputHeld(int id) const {
  for (auto& in : inputs_)
    if (in.id == id) return true;
  return false;
}

uint64_t Mixer::dataEnd(const Input& in) const {
  return std::min(in.until, in.start + in.data.size() / size_t(channels_));
}

// Nothing more of it will be heard: it ended, or its data reached where it stops being heard.
bool Mixer::done(const Input& in) const {
  if (in.ended) return true;
  return in.aligned ? dataEnd(in) >= in.until : in.notBefore >= in.until;
}

// Emits in pieces, so 10000 frames go out as 4800, 4800 and 400. A piece no input reaches is
// handed on as null, which the receiver must take as silence.
void Mixer::emitUpTo(uint64_t end, const Emit& emit) {
  while (emitted_ < end) {
    uint64_t stop = std::min(end, emitted_ + MAX_EMIT_FRAMES);
    size_t frames = size_t(stop - emitted_);
    bool any = false;
    for (auto& in : inputs_) {
      if (!in.aligned) continue;
      uint64_t from = std::max(emitted_, in.start + in.head / size_t(channels_));
      uint64_t to = std::min(stop, dataEnd(in));
      if (from >= to) continue;
      if (!any) scratch_.assign(frames * size_t(channels_), 0.0f);
      any = true;
      // Counted from `start`, not from the consumed head, because `start` belongs to data[0].
      const float* src = in.data.data() + (from - in.start) * size_t(channels_);
      float* dst = scratch_.data() + (from - emitted_) * size_t(channels_);
      for (size_t i = 0, n = size_t(to - from) * size_t(channels_); i < n; ++i) dst[i] += src[i];
    }
    emit(any ? scratch_.data() : nullptr, frames);
    emitted_ = stop;
    for (auto& in : inputs_) {
      if (!in.aligned) continue;
      uint64_t head = in.start + in.head / size_t(channels_);
      uint64_t avail = (in.data.size() - in.head) / size_t(channels_);
      // What was just mixed is consumed here first; otherwise trim would count it as late.
      if (head < emitted_) in.head += size_t(std::min(emitted_ - head, avail)) * size_t(channels_);
      trim(in, emitted_, channels_, &late_);
    }
  }
}

// Emits up to where the slowest live input has data. With the clock at 10000, a largest lag of
// 2400 and a stream that reaches 7000, the floor of 7600 wins: 600 frames go out without that
// stream, and its data for them is dropped as late if it comes after all.
void Mixer::pump(const Emit& emit) {
  uint64_t ready = clock_;
  for (auto& in : inputs_) {
    if (done(in)) continue;
    ready = std::min(ready, in.aligned ? dataEnd(in) : in.notBefore);
  }
  // A stream that stalls may hold the timeline back by the largest lag, and no more.
  uint64_t floor = clock_ > maxLag_ ? clock_ - maxLag_ : 0;
  ready = std::max(ready, floor);
  if (ready > emitted_) emitUpTo(ready, emit);
  // An ended input no longer holds the mix back but stays until its remaining data is emitted. One
  // that was never aligned has no place for its data and goes at once.
  std::erase_if(inputs_, [&](const Input& in) { return done(in) && (!in.aligned || dataEnd(in) <= emitted_); });
}

// Waits for no input: everything up to the clock goes out with whatever data is there.
void Mixer::flush(const Emit& emit) {
  if (clock_ > emitted_) emitUpTo(clock_, emit);
  std::erase_if(inputs_, [&](const Input& in) { return done(in); });
}

}  // namespace plat::pulse
