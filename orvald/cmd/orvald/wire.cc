#include "orvald/cmd/orvald/wire.h"

#include <filesystem>
#include <functional>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "common/logger.h"
#include "common/status.h"
#include "httplib.h"
#include "orvald/internal/conf/config_folder.h"
#include "orvald/internal/http/dashboard.h"
#include "orvald/internal/http/gateway.h"
#include "orvald/internal/http/metrics.h"

namespace orvald {

namespace {

// The gatherers' timing: fixed here, not configurable.
const monitor::MetricGatheringConfig kGathering{
    .NetworkMetricsGatheringInterval = absl::Milliseconds(500),
    .NetworkMetricPersistInterval = absl::Seconds(60),
};

// Keeps a started component in `slot` and hands its clean-up to the chain.
template <typename T>
absl::StatusOr<Cleanup> Keep(absl::StatusOr<common::Started<T>> started,
                             std::unique_ptr<T>& slot) {
  if (!started.ok()) return started.status();
  slot = std::move(started->value);
  return std::move(started->cleanup);
}

}  // namespace

// The options of one public-address client from its configuration section.
ip::ClientOptions LookupOptions(const conf::Monitor::Lookup& lookup, const std::string& key) {
  return {.addr = lookup.addr(), .addr_key = key + ".addr", .ca_file = lookup.ca_file()};
}

absl::StatusOr<std::unique_ptr<Daemon>> Wire(const conf::Server& server, const conf::Data& data,
                                              const conf::Monitor& monitor, const conf::Scan& scan,
                                              common::Logger logger, server::AppInfo info,
                                              platform::host::ServiceNotifier notifier) {
  auto d = std::make_unique<Daemon>();
  using Step = std::function<absl::StatusOr<Cleanup>()>;
  const Step steps[] = {
      // 1: the project scanner, looking for the configured kinds of reclaimable folder. A
      // scan gives up when the daemon begins to stop; the scanner's threads are joined when
      // the daemon is destroyed.
      [&]() -> absl::StatusOr<Cleanup> {
        scanner::ParallelProjectScanner::Options options;
        if (scan.reclaimable_kinds_size() > 0) {
          absl::StatusOr<std::vector<const scanner::ReclaimableKind*>> kinds =
              scanner::ReclaimableKindsNamed(
                  {scan.reclaimable_kinds().begin(), scan.reclaimable_kinds().end()});
          if (!kinds.ok()) return common::Annotate("scan.reclaimable_kinds", kinds.status());
          options.kinds = *std::move(kinds);
        }
        options.lifetime = d->lifetime_.get_token();
        d->scan_ = std::make_unique<scanner::ParallelProjectScanner>(logger, std::move(options));
        return Cleanup();
      },
      // 2: Xcode data discovery.
      [&]() -> absl::StatusOr<Cleanup> {
        d->xcode_ = scan::NewXcodeScanService(logger);
        return Cleanup();
      },
      // 3: the SDK version managers.
      [&]() -> absl::StatusOr<Cleanup> {
        d->sdk_ = scan::NewSDKVersionManagerScanService(logger);
        return Cleanup();
      },
      // 4: the Scan handler object over steps 1 to 3.
      [&]() -> absl::StatusOr<Cleanup> {
        d->scan_grpc_ = std::make_unique<service::ScanGrpcServer>(d->scan_.get(), d->xcode_.get(),
                                                                  d->sdk_.get());
        return Cleanup();
      },
      // 5: the clean business service, then the Clean handler object over it.
      [&]() -> absl::StatusOr<Cleanup> {
        d->clean_ = biz::NewCleanService(logger, d->lifetime_.get_token());
        d->clean_grpc_ = std::make_unique<service::CleanGrpcServer>(d->clean_.get(), logger);
        return Cleanup();
      },
      // 6: the CPU gatherer, which starts sampling.
      [&] { return Keep(monitor::BootstrapCPUMonitor(logger, kGathering), d->cpu_); },
      // 7: the memory gatherer, which reads on demand.
      [&]() -> absl::StatusOr<Cleanup> {
        auto memory = monitor::NewMemoryMonitor();
        if (!memory.ok()) return memory.status();
        d->memory_ = *std::move(memory);
        return Cleanup();
      },
      // 8: the temperature store, which starts running the sensor tool.
      [&] { return Keep(monitor::BootstrapSensors(logger), d->sensors_); },
      // 9: the in-memory traffic database.
      [&] { return Keep(data::BootstrapTSDB(logger), d->tsdb_); },
      // 10: the traffic database file. A schema that cannot be brought in line ends the
      // process here, without clean-ups.
      [&] {
        auto db = data::NewData(data, logger, conf::ConfigFolder());
        if (!db.ok() && data::IsSchemaFailure(db.status())) {
          common::Logger::Default().Fatal(db.status().message());
        }
        return Keep(std::move(db), d->db_);
      },
      // 11: the network counter gatherer, which starts sampling.
      [&] {
        return Keep(monitor::BootstrapNetworkMonitor(logger, kGathering), d->network_monitor_);
      },
      // 12: the network traffic service over steps 9 to 11, which starts its jobs.
      [&] {
        return Keep(monitor::BootstrapNetworkService(d->tsdb_.get(), d->db_.get(),
                                                     d->network_monitor_.get(), logger,
                                                     kGathering),
                    d->network_service_);
      },
      // 13: the two public-address clients, each with its own 10 s cache.
      [&]() -> absl::StatusOr<Cleanup> {
        d->public_ip_ = std::make_unique<ip::PublicIPInfoClient>(
            LookupOptions(monitor.public_ip(), "monitor.public_ip"));
        d->proxy_ip_ = std::make_unique<ip::ProxyIPInfoClient>(
            LookupOptions(monitor.proxy_ip(), "monitor.proxy_ip"));
        return Cleanup();
      },
      // 14: the country database, from the working folder; kept open for good. A failure
      // names that folder: a daemon started by a service manager has no terminal to ask.
      [&]() -> absl::StatusOr<Cleanup> {
        auto country = ip::CountryReader::Open("GeoLite2-Country.mmdb");
        if (!country.ok()) {
          std::error_code ec;
          const std::string folder = std::filesystem::current_path(ec).string();
          return absl::Status(country.status().code(),
                              absl::StrCat(country.status().message(),
                                           " (looked in the working folder ", folder, ")"));
        }
        d->country_ = *std::move(country);
        return Cleanup();
      },
      // 15: the battery's power-supply class (under $ORVALD_SYS_ROOT, /sys when unset or
      // empty), then the Monitor handler object over steps 6 to 15.
      [&]() -> absl::StatusOr<Cleanup> {
        const char* sys_root = std::getenv("ORVALD_SYS_ROOT");
        d->power_ = std::make_unique<platform::power::PowerSupplies>(
            sys_root != nullptr && *sys_root != '\0' ? sys_root : "/sys");
        d->monitor_ = std::make_unique<service::MonitorService>(
            d->cpu_.get(), d->memory_.get(), d->sensors_.get(), d->network_service_.get(),
            d->tsdb_.get(), d->db_.get(), d->public_ip_.get(), d->proxy_ip_.get(),
            d->country_.get(), d->power_.get(), logger);
        return Cleanup();
      },
      // 16: the repositories' kept facts (in the user's cache folder), the contribution
      // business service, then its handler object.
      [&]() -> absl::StatusOr<Cleanup> {
        d->repo_facts_ = std::make_unique<repo_facts::RepoFactsService>(
            repo_facts::Store(repo_facts::DefaultStoreFolder()));
        d->contribution_biz_ =
            std::make_unique<contribution::ContributionService>(logger, d->repo_facts_.get());
        d->contribution_ =
            std::make_unique<service::ContributionService>(d->contribution_biz_.get(), logger);
        return Cleanup();
      },
      // 17: the project status business service, then its handler object.
      [&]() -> absl::StatusOr<Cleanup> {
        d->project_status_biz_ = std::make_unique<biz::ProjectStatusService>(
            logger, d->repo_facts_.get(), [] { return absl::Now(); }, d->lifetime_.get_token());
        d->project_status_ =
            std::make_unique<service::ProjectStatusService>(d->project_status_biz_.get(), logger);
        return Cleanup();
      },
      // 18: the project detail business service, then its handler object.
      [&]() -> absl::StatusOr<Cleanup> {
        d->project_detail_biz_ =
            std::make_unique<project_detail::ProjectDetailService>(logger, d->repo_facts_.get());
        d->project_detail_ = std::make_unique<service::ProjectDetailGrpcService>(
            d->project_detail_biz_.get(), logger);
        return Cleanup();
      },
      // 19: the gRPC server with the six services, in this order.
      [&]() -> absl::StatusOr<Cleanup> {
        auto grpc = server::GrpcServer::New(
            server.grpc(), logger,
            {d->scan_grpc_.get(), d->clean_grpc_.get(), d->monitor_.get(),
             d->contribution_.get(), d->project_status_.get(), d->project_detail_.get()});
        if (!grpc.ok()) return grpc.status();
        d->grpc_ = *std::move(grpc);
        return Cleanup();
      },
      // 20: when `server.http.addr` is set, the HTTP server over the same handler objects,
      // with the metrics and the dashboard.
      [&]() -> absl::StatusOr<Cleanup> {
        if (server.http().addr().empty()) return Cleanup();
        const http::Services services = {.scan = d->scan_grpc_.get(),
                                         .scanner = d->scan_.get(),
                                         .clean = d->clean_grpc_.get(),
                                         .monitor = d->monitor_.get(),
                                         .contributions = d->contribution_.get(),
                                         .project_status = d->project_status_.get(),
                                         .project_detail = d->project_detail_.get(),
                                         .calls_served = &d->http_calls_};
        http::DaemonFacts facts = {
            .started = absl::Now(),
            .calls_served = [daemon = d.get()] {
              return daemon->monitor_->calls_served() + daemon->http_calls_.load();
            }};
        auto routes = [services, facts](httplib::Server& routes, std::stop_token stopping) {
          http::AddApiRoutes(routes, services, stopping);
          http::AddMetricsRoute(routes, services.monitor, facts);
          http::AddDashboardRoutes(routes);
        };
        auto http = server::HttpServer::New(server.http(), logger, std::move(routes));
        if (!http.ok()) return common::Annotate("server.http", http.status());
        d->http_ = *std::move(http);
        return Cleanup();
      },
      // 21: the application frame over the servers.
      [&]() -> absl::StatusOr<Cleanup> {
        std::vector<server::Server*> servers = {d->grpc_.get()};
        if (d->http_) servers.push_back(d->http_.get());
        d->app_ = std::make_unique<server::App>(std::move(info), logger, std::move(servers),
                                                d->lifetime_, std::move(notifier));
        return Cleanup();
      },
  };
  for (const Step& step : steps) {
    if (absl::Status s = d->wiring_.Step(step); !s.ok()) return s;
  }
  return d;
}

}  // namespace orvald
