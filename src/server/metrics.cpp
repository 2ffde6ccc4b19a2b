// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/metrics.hpp"

#include <sstream>

namespace zemvo::server {

namespace {

// The classic locale keeps the decimal point a dot and the digits ungrouped, whatever the global
// locale is. The stream's default of six significant digits applies: 0.0005 stays 0.0005, and
// 1234567.8 comes out as 1.23457e+06.
std::string number(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

void counter(std::ostringstream& out, const char* name, const char* help, std::uint64_t value) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " counter\n"
        << name << ' ' << value << '\n';
}

}  // namespace

// counts_ is sized from bounds_ after the parameter has been moved from, which works because the
// class declares bounds_ first. Ten bounds give eleven counts.
Histogram::Histogram(std::vector<double> bounds)
    : bounds_(std::move(bounds)), counts_(bounds_.size() + 1, 0) {}

// Takes the first bound that is not below the value, so the bounds must be given in ascending
// order. With bounds 0.001, 0.005 and 0.01, a value of 0.005 falls in the second slot, since a
// bound includes its own value; 0.02 passes them all and lands in the last slot.
void Histogram::observe(double value) {
    std::lock_guard lock(mutex_);
    std::size_t i = 0;
    while (i < bounds_.size() && value > bounds_[i]) {
        ++i;
    }
    ++counts_[i];
    sum_ += value;
    ++count_;
}

// observe() counts a value in one slot only, and the running sum here makes the buckets cumulative
// as the format wants: slots of 2, 1 and 4 are written as 2, 3 and 7. The lock is held throughout,
// so the +Inf bucket equals _count.
std::string Histogram::text(const std::string& name, const std::string& help) const {
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " histogram\n";
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < bounds_.size(); ++i) {
        cumulative += counts_[i];
        out << name << "_bucket{le=\"" << number(bounds_[i]) << "\"} " << cumulative << '\n';
    }
    cumulative += counts_.back();
    out << name << "_bucket{le=\"+Inf\"} " << cumulative << '\n';
    out << name << "_sum " << number(sum_) << '\n' << name << "_count " << count_ << '\n';
    return out.str();
}

// A figure that could not be read leaves its gauge out instead of showing a zero that would pass
// for a real count; zemvo_database_up is 1 only when both were read.
std::string Metrics::text(std::optional<std::int64_t> queue_length,
                          std::optional<std::int64_t> differing) const {
    std::ostringstream out;
    out << "# HELP zemvo_database_up Whether the database answered for this page.\n"
           "# TYPE zemvo_database_up gauge\nzemvo_database_up "
        << (queue_length && differing ? 1 : 0) << '\n';
    if (queue_length) {
        out << "# HELP zemvo_queue_length Recordings waiting to be replayed.\n"
               "# TYPE zemvo_queue_length gauge\nzemvo_queue_length "
            << *queue_length << '\n';
    }
    if (differing) {
        out << "# HELP zemvo_recordings_differing Stored games whose replay by zemvo-server "
               "--reverify differed from their verdict, for the operator to look at.\n"
               "# TYPE zemvo_recordings_differing gauge\nzemvo_recordings_differing "
            << *differing << '\n';
    }
    // Each counter is loaded by itself, so requests served meanwhile can leave the figures of one
    // page slightly apart.
    counter(out, "zemvo_http_requests_total", "Requests answered.", requests);
    counter(out, "zemvo_submissions_accepted_total", "Recordings taken in (new or known).",
            submissions_accepted);
    counter(out, "zemvo_submissions_known_total",
            "Submissions of a game stored before, answered with its entry.", submissions_known);
    counter(out, "zemvo_submissions_refused_total", "Submissions refused before storing.",
            submissions_refused);
    counter(out, "zemvo_submissions_limited_total", "Submissions refused by the address limit.",
            submissions_limited);
    counter(out, "zemvo_recordings_verified_total", "Recordings whose replay ended well.",
            recordings_verified);
    counter(out, "zemvo_recordings_rejected_total", "Recordings whose replay went over a bound.",
            recordings_rejected);
    counter(out, "zemvo_games_verified_total", "Game overs reached by verified replays.",
            games_verified);
    counter(out, "zemvo_connections_refused_total",
            "Connections closed at once: their client, or the server, at its cap.",
            connections_refused);
    counter(out, "zemvo_connections_taken_total",
            "Idle connections closed to make room for a new one.", connections_taken);
    counter(out, "zemvo_uploads_refused_total",
            "Bodies refused (503) before they were read: too many bytes in flight.",
            uploads_refused);
    out << verification_seconds.text("zemvo_verification_seconds", "Processor time of one replay.");
    out << request_seconds.text("zemvo_http_request_duration_seconds",
                                "Time from a request read to its answer written.");
    return out.str();
}

}  // namespace zemvo::server
