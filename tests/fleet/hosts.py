"""A fleet of crafted hosts for Ansible, on this machine, that touches nothing of its network.

The controller is a network namespace of its own holding a bridge; each host is a network
namespace joined to it by a veth made from inside the controller's namespace, with an address on
the bridge's subnet, its own adapter (a tap with a chosen address, which its HWID takes), its own
host name (a UTS namespace) and its own sshd with a host key and an authorized key made here. A
host without an adapter has no address either: the controller reaches its sshd by a ProxyCommand
that starts it in inetd mode inside the host's namespaces. `Fleet.ansible(...)` runs Debian's
ansible in the controller's namespace, over real ssh, with everything it writes in the fleet's
folder.

Every namespace is named after this process and a random suffix, so that fleets of other runs on
the machine never meet; `close()` (also on failure, and at exit) ends every process in them and
removes them, and a new fleet removes those of a run that was killed before it could.
"""
import atexit
import os
import re
import secrets
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SUBNET = "10.198"  # 10.198.0.0/16, on the controller's bridge only
CONTROLLER_ADDRESS = SUBNET + ".0.1"
ABSENT_ADDRESS = SUBNET + ".255.254"  # on the bridge, with no host behind it
SSHD = "/usr/sbin/sshd"
WAIT = 30  # seconds: the bound on each wait for a host's sshd
# Sets the host name given, then becomes the program after it.
NAMED = "import os,socket,sys; socket.sethostname(sys.argv[1].encode()); os.execv(sys.argv[2], sys.argv[2:])"


def run(cmd, timeout=60, check=True, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL, **kw)
    if check and r.returncode != 0:
        raise RuntimeError("%s: exit %d: %s" % (" ".join(cmd), r.returncode, r.stderr.strip()))
    return r


def unable():
    """Why no fleet can be made here, or None."""
    if os.geteuid() != 0:
        return "needs root (network namespaces and sshd)"
    for program in (SSHD, "ansible-playbook", "ssh", "ssh-keygen", "ip", "nsenter"):
        if not shutil.which(program):
            return "no %s: install openssh-server, openssh-client, ansible-core and iproute2" % program
    probe = "tflprobe%d%s" % (os.getpid(), secrets.token_hex(2))
    r = run(["ip", "netns", "add", probe], check=False)
    if r.returncode != 0:
        return "cannot make a network namespace here: " + r.stderr.strip()
    run(["ip", "netns", "del", probe], check=False)
    return None


class Host:
    def __init__(self, fleet, index, name, hostname, adapter, address):
        self.fleet, self.index, self.name, self.hostname = fleet, index, name, hostname
        self.adapter, self.address = adapter, address
        self.netns = "%sh%d" % (fleet.prefix, index)
        self.folder = os.path.join(fleet.work, "hosts", "h%d" % index)
        self.process = None
        self.vars = {}  # the host's own variables in the inventory

    @property
    def ssh_name(self):
        """What the controller's ssh connects to: the address, or the alias of the ProxyCommand."""
        return self.address or "proxied-" + self.name

    def rename(self, hostname):
        """The host's name changed in its UTS namespace, as `hostnamectl set-hostname` would."""
        run(["nsenter", "--target", str(self.process.pid), "--uts", sys.executable, "-c",
             "import socket,sys; socket.sethostname(sys.argv[1].encode())", hostname])
        self.hostname = hostname

    def readdress(self, adapter):
        """The host's adapter replaced by one with another address."""
        run(["ip", "-n", self.netns, "link", "set", "nic0", "address", adapter])
        self.adapter = adapter

    def stop(self):
        """The host switched off: its sshd and every process in its namespaces ended."""
        self.fleet.end_processes(self.netns)
        self.process = None


class Fleet:
    def __init__(self, work):
        self.prefix = "tfl%dx%s" % (os.getpid(), secrets.token_hex(2))
        self.sweep()
        self.controller = self.prefix + "c"
        self.work = work
        self.hosts = []
        self.namespaces = []
        # ssh's control sockets need a short path (108 bytes at most).
        self.sockets = tempfile.mkdtemp(prefix=self.prefix + "-cp-")
        atexit.register(self.close)
        for sig in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, lambda *_: sys.exit(1))
        os.makedirs(os.path.join(work, "hosts"), exist_ok=True)
        os.makedirs("/run/sshd", exist_ok=True)  # sshd's privilege separation folder
        self.key = os.path.join(work, "id_ed25519")
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "fleet controller", "-f", self.key])
        self.known_hosts = os.path.join(work, "known_hosts")
        open(self.known_hosts, "w").close()
        self._namespace(self.controller)
        for c in ("link set lo up", "link add br0 type bridge", "addr add %s/16 dev br0" % CONTROLLER_ADDRESS,
                  "link set br0 up"):
            run(["ip", "-n", self.controller] + c.split())

    def sweep(self):
        """The namespaces of fleets whose process is gone (killed before it could clean up, by a
        timeout say) removed with what still runs in them; the fleets of living runs are left."""
        for name in run(["ip", "netns", "list"], check=False).stdout.split():
            m = re.match(r"^tfl(\d+)x[0-9a-f]{4}(c|h\d+)$", name)
            if m and not os.path.exists("/proc/" + m.group(1)):
                self.end_processes(name)
                run(["ip", "netns", "del", name], check=False)

    def _namespace(self, name):
        run(["ip", "netns", "add", name])
        self.namespaces.append(name)

    def add(self, name, hostname, adapter=None, reachable=True):
        """A host named NAME in the inventory: its own host name, its adapter with the address
        ADAPTER (none without it), its sshd (none when not REACHABLE: a machine switched off)."""
        index = len(self.hosts) + 1
        address = None
        if adapter and reachable:
            address = "%s.%d.%d" % (SUBNET, index // 250, index % 250 + 2)
        host = Host(self, index, name, hostname, adapter, address)
        self.hosts.append(host)
        if not reachable:
            host.address = ABSENT_ADDRESS
            return host
        os.makedirs(host.folder)
        self._namespace(host.netns)
        ns = ["ip", "-n", host.netns]
        run(ns + ["link", "set", "lo", "up"])
        if adapter:
            # Made first, so that it comes before the link to the bridge in the interfaces' order.
            run(ns + ["tuntap", "add", "mode", "tap", "name", "nic0"])
            run(ns + ["link", "set", "nic0", "address", adapter])
            veth = "v%d" % index
            run(["ip", "-n", self.controller, "link", "add", veth, "type", "veth", "peer", "name", "eth0",
                 "netns", host.netns])
            run(["ip", "-n", self.controller, "link", "set", veth, "master", "br0", "up"])
            run(ns + ["addr", "add", host.address + "/16", "dev", "eth0"])
            run(ns + ["link", "set", "eth0", "up"])
        key = os.path.join(host.folder, "host_key")
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", key])
        with open(self.known_hosts, "a") as f, open(key + ".pub") as pub:
            f.write("%s %s\n" % (host.ssh_name, " ".join(pub.read().split()[:2])))
        config = os.path.join(host.folder, "sshd_config")
        with open(config, "w") as f:
            f.write("\n".join([
                "ListenAddress %s" % host.address if host.address else "",
                "HostKey %s" % key,
                "AuthorizedKeysFile %s" % (self.key + ".pub"),
                "PidFile none",
                "UsePAM no",
                # The key files are in the build folder, whose modes sshd does not judge.
                "StrictModes no",
                "PermitRootLogin prohibit-password",
                "PasswordAuthentication no",
                "KbdInteractiveAuthentication no",
                "Subsystem sftp internal-sftp",
                "MaxStartups 200",
                "LogLevel INFO",
                ""]))
        if host.address:
            self.start(host)
        return host

    def sshd_command(self, host, *mode):
        # A UTS namespace of its own: the host name set in it is the host's alone.
        return ["ip", "netns", "exec", host.netns, "unshare", "--uts", sys.executable, "-c", NAMED, host.hostname, SSHD, *mode,
                "-e", "-f", os.path.join(host.folder, "sshd_config")]

    def start(self, host):
        log = open(os.path.join(host.folder, "sshd.log"), "ab")
        host.process = subprocess.Popen(self.sshd_command(host, "-D"), stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=log, start_new_session=True)
        log.close()
        deadline = time.monotonic() + WAIT
        while b"Server listening" not in open(os.path.join(host.folder, "sshd.log"), "rb").read():
            if host.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the sshd of %s did not start: %s" % (
                    host.name, open(os.path.join(host.folder, "sshd.log"), errors="replace").read()))
            time.sleep(0.05)

    def ssh_config(self):
        path = os.path.join(self.work, "ssh_config")
        lines = []
        for host in self.hosts:
            if not host.address and host.adapter is None and os.path.isdir(host.folder):
                # No address to reach it by: its sshd in inetd mode, started for each connection.
                lines += ["Host " + host.ssh_name, "  HostKeyAlias " + host.ssh_name,
                          "  ProxyCommand " + " ".join(shlex.quote(a) for a in self.sshd_command(
                              host, "-i", "-o", "LogLevel=ERROR"))]
        lines += ["Host *", "  User root", "  IdentityFile " + self.key, "  IdentitiesOnly yes",
                  "  UserKnownHostsFile " + self.known_hosts, "  GlobalKnownHostsFile /dev/null",
                  "  StrictHostKeyChecking yes", "  BatchMode yes", "  ConnectTimeout 5", ""]
        with open(path, "w") as f:
            f.write("\n".join(lines))
        return path

    def inventory(self, hostvars=None):
        """The inventory of the fleet, in the form an administrator writes it."""
        path = os.path.join(self.work, "inventory")
        with open(path, "w") as f:
            f.write("[fleet]\n")
            for host in self.hosts:
                f.write(" ".join(["%s ansible_host=%s" % (host.name, host.ssh_name)]
                                 + ["%s=%s" % (k, shlex.quote(v)) for k, v in host.vars.items()]) + "\n")
            f.write("\n[fleet:vars]\nansible_user=root\n")
            f.write("ansible_ssh_common_args='-F %s'\n" % self.ssh_config())
            f.write("ansible_remote_tmp=%s\n" % os.path.join(self.work, "remote-tmp"))
            for key, value in (hostvars or {}).items():
                f.write("%s=%s\n" % (key, value))
        return path

    def environment(self, collections):
        """Ansible's settings for the runs: its files in the fleet's folder, nothing from the
        user's or the system's configuration, the collection from COLLECTIONS."""
        config = os.path.join(self.work, "ansible.cfg")
        open(config, "a").close()
        env = dict(os.environ)
        env.update(ANSIBLE_CONFIG=config, ANSIBLE_HOME=os.path.join(self.work, "ansible-home"),
                   ANSIBLE_COLLECTIONS_PATH=collections, ANSIBLE_LOCAL_TEMP=os.path.join(self.work, "local-tmp"),
                   ANSIBLE_SSH_CONTROL_PATH_DIR=self.sockets, ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0",
                   ANSIBLE_RETRY_FILES_ENABLED="false", ANSIBLE_HOST_KEY_CHECKING="true", LC_ALL="C.UTF-8")
        # The system's Python and ansible, whatever interpreter runs these tests.
        env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin"
        return env

    def ansible(self, program, args, collections, timeout=600, cwd=None, env=None):
        """PROGRAM (ansible-playbook, ansible) with ARGS in the controller's namespace, with ENV
        over the fleet's settings."""
        return subprocess.run(["ip", "netns", "exec", self.controller, program, *args], capture_output=True, text=True,
                              timeout=timeout, env=dict(self.environment(collections), **(env or {})),
                              cwd=cwd or self.work, stdin=subprocess.DEVNULL)

    def strays(self, host):
        """The processes in HOST's namespaces that are not its sshd's (those of ssh sessions that
        the controller keeps open included): what a run left behind there."""
        left = []
        for pid in run(["ip", "netns", "pids", host.netns], check=False).stdout.split():
            try:
                exe = os.readlink("/proc/%s/exe" % pid)
                cmdline = open("/proc/%s/cmdline" % pid, "rb").read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue  # ended meanwhile
            if exe != SSHD:
                left.append("%s %s" % (pid, cmdline.strip()))
        return left

    def end_processes(self, netns):
        """Every process in the namespace NETNS ended: asked, then made to."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            pids = run(["ip", "netns", "pids", netns], check=False).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), sig)
                except ProcessLookupError:
                    pass
            if not pids:
                return
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline and run(["ip", "netns", "pids", netns], check=False).stdout.strip():
                time.sleep(0.05)

    def close(self):
        for netns in reversed(self.namespaces):
            self.end_processes(netns)
            run(["ip", "netns", "del", netns], check=False)
        self.namespaces = []
        for host in self.hosts:
            if host.process:
                host.process.wait(timeout=5)
                host.process = None
        shutil.rmtree(self.sockets, ignore_errors=True)
