"""Whole runs of the switch in the lab, with real DHCP and file servers."""
import json
import pathlib
import re

import pytest

from conftest import ended_well
from lab.bad_server import BODY
from lab.polling import wait_for
from lab.runs import BAD, FOUND, STATES, UNTIL_ADVERTISED

CONFIG = "hostname provisioned\n"
GUARD = "DISABLE=NextReload\n"
TWO_ROUTERS = ("dhcp-option=tag:{device},option:classless-static-route,192.168.77.0/24,{net4}.1,"
               "0.0.0.0/0,{net4}.1,0.0.0.0/0,{net4}.2")

# What Switch.found() tells of one that took an answer with two routers.
APPLIED = {
    "addresses": ["10.0.1.168/24"], "up": True, "mtu": 1400, "host name": "leaf-1", "ip6": ["0", "2"],
    "routes": ["default proto 142 metric 1", "nexthop via 10.0.1.1 dev et1 weight 1",
               "nexthop via 10.0.1.2 dev et1 weight 1", "192.168.77.0/24 via 10.0.1.1 dev et1 proto 142 metric 1"],
    "resolver": "# Written by zerotouchd. What stood here before comes back when provisioning takes its settings "
                "back.\nsearch lab.example\nnameserver 10.0.1.1\n",
    "log": ['# Written by zerotouchd, which also removes this file.\n'
            '*.* action(type="omfwd" target="10.0.1.1" port="514" protocol="udp")\n']}


@pytest.fixture
def lab(switch_lab):
    yield from ended_well(switch_lab)


HEADERS = {"X-Ostrel-SystemMAC": "02:00:00:00:00:01", "X-Ostrel-ModelName": "LAB-SWITCH", "X-Ostrel-Serial": "LAB0001",
           "X-Ostrel-HardwareVersion": "", "X-Ostrel-SoftwareVersion": "7.2.1", "X-Ostrel-Architecture": "x86_64"}


@pytest.mark.parametrize("scenario, boot_file, server", [
    ("dhcpv4", "http://{server}/config", "10.0.1.1:80"),
    ("dhcpv4", "https://{server}/config", "10.0.1.1:443"),
    ("dhcpv4", "https://{server}:8443/config", "10.0.1.1:8443"),
    ("dhcpv4", "http://boot.example/config", "10.0.1.1:80"),
    ("dhcpv4", "ftp://{server}/config", None),
    ("dhcpv4", "tftp://{server}/config", None),
    ("dhcpv4-tftp", "", None),
    ("dhcpv6", "http://{server}/config", "2001:db8:1::1:80"),
    ("dhcpv6-stateless", "http://boot.example/config", "2001:db8::1:80"),
])
def test_the_configuration_is_installed(lab, scenario, boot_file, server):
    seen = len(lab.requests())
    # Over HTTP the watch of the sockets carries the transfer alone.
    tick = 0.1 if "tftp" in scenario + boot_file else 1 if "ftp" in boot_file else 100
    lab.begin(scenario, boot_file, tick=tick, **(UNTIL_ADVERTISED if "6" in scenario else {}))
    lab.wait_reload()
    assert lab.flash() == {"startup-config": CONFIG, "zerotouch-config": GUARD}
    agent = lab.host.cli("--version").strip().replace(" ", "/")
    expected = {"server": server, "uri": "/config", "status": "200", "agent": agent, **HEADERS}
    assert [request | expected for request in lab.requests()[seen:]] == lab.requests()[seen:]
    assert len(lab.requests()) == seen + (server is not None)
    if scenario != "dhcpv6-stateless":  # which has no lease to give back
        assert "DHCPRELEASE(p1)" in lab.processes.log("dnsmasq").read_text()


@pytest.mark.parametrize("save_file, installed, warnings", [("/kept", "kept", 0), ("/../kept", "startup-config", 1)])
def test_the_next_boot_is_off_and_the_one_after_it_as_any(lab, save_file, installed, warnings):
    setting = f"SAVE_FILE={save_file}\n"
    lab.begin("dhcpv4", flash={"zerotouch-config": setting})
    lab.wait_reload()
    assert lab.flash() == {installed: CONFIG, "zerotouch-config": GUARD + setting}
    assert len(lab.messages("SAVE_FILE_IGNORED")) == warnings
    lab.host.boot_again()
    assert lab.host.get("/zerotouch/config/enabled") is False
    assert lab.flash() == {installed: CONFIG, "zerotouch-config": setting}
    lab.host.boot_again()
    assert lab.host.get("/zerotouch/config/enabled") is (installed == "kept")


def test_what_an_answer_says_is_applied_and_taken_back(lab):
    lab.begin("dhcpv4", BAD + "404", lines=[TWO_ROUTERS], CONFIGFETCHRETRY=1)
    lab.host.wait_state("stateRetryFetchConfig")
    assert lab.found() == APPLIED
    lab.stop_serving()
    wait_for(lambda: lab.messages("ZTP_RETRY"), "the retry")
    wait_for(lambda: lab.found() == {**FOUND, "up": True, "ip6": APPLIED["ip6"]}, "the identity to be gone")
    lab.serve("dhcpv4", BAD + "404", lines=[TWO_ROUTERS])
    lab.host.wait_state("stateRetryFetchConfig")
    assert lab.found() == APPLIED
    assert (lab.host.stop(), lab.found()) == (0, FOUND)


FAILED = "Config script exited with an error. Error code: "
SCRIPTS = {  # what follows their "#!", and what is said of their end
    "/nowhere/sh": FAILED + "127. ",
    "/bin/sh\necho x; echo bad >&2; exit 3": FAILED + "3. Output: bad. x. ",
    '/bin/bash\necho -e "a\\tb\\033[2J"; exit 4': FAILED + "4. Output: a b?[2J. ",
    "/bin/sh\nkill -KILL $$": "Config script exited with an uncaught signal. Signal code: Killed",
    '/bin/sh\ntrap "" TERM; while :; do sleep 0.1; done':
        "Timed out executing the downloaded config script after 1 seconds",
}
SCRIPT_ENDS = [f"ZTP_EXEC_SCRIPT_{end}" for end in ("SUCCESS", "FAIL", "SIGNALED", "TIMEOUT")]


def peak_kib(process):
    return int(re.search(r"VmHWM:\s+(\d+) kB", (process / "status").read_text())[1])


def test_scripts_end_in_all_ways(lab):
    def outcome(script):
        """What is said of the script's end; not what is said of those before, which may be fetched once more."""
        before = lab.messages(*SCRIPT_ENDS)
        (lab.www / "script").write_text(script)
        return wait_for(lambda: [text for text in lab.messages(*SCRIPT_ENDS) if text not in before], script[:80])[0]

    lab.begin("dhcpv4", "http://{server}/script")
    for script, expected in SCRIPTS.items():
        lab.host.cli("set", "/zerotouch/config/scriptExecTimeout", "1" if "after 1" in expected else "60")
        assert outcome(f"#!{script}\n") == expected
    lab.host.cli("set", "/zerotouch/config/scriptExecTimeout", "60")
    process = pathlib.Path("/proc", str(lab.host.process.pid))
    (process / "clear_refs").write_text("5")  # the peak so far is forgotten
    before = peak_kib(process)
    said = outcome("#!/bin/sh\nyes | head -c 30000000\nexit 5\n")
    assert said == FAILED + "5. Output: " + "y. " * 2048 + "[output cut] "
    assert peak_kib(process) - before < 16_000
    size, mode = lab.switch.run("stat", "-c", "%s %a", "/run/ztp-config-script.stdout").split()
    assert (3 << 20 <= int(size) <= 4 << 20, mode) == (True, "644")
    outcome('#!/bin/sh\nsleep 1000 & echo "$ZTP_EXEC_SCRIPT $!" >/tmp/result; exit 0\n')
    wait_for(lab.host.reload_requested, "the reload")
    seen, child = lab.switch.run("cat", "/tmp/result").split()
    assert seen == "1" and lab.switch.run("cat", f"/proc/{child}/comm") == "sleep\n"
    lab.switch.run("kill", child)
    lab.wait_reload()
    assert lab.flash() == {"zerotouch-config": GUARD}


DOWNLOAD_ENDS = "ZTP_CONFIG_DOWNLOAD_FAIL", "ZTP_CONFIG_DOWNLOAD_TIMEOUT"
REFUSED = ". Error: HTTP response code said error"
MALFORMED = ". Error: URL using bad/illegal format or missing URL"


def test_servers_that_do_not_behave_leave_a_good_file_alone(lab):
    turns = "reset half wrong-length 404 500 endless half-header empty silent slow 404 500 redirect"
    url = BAD + "turns/" + turns.replace(" ", "/")
    kept = {"zerotouch-config": "SAVE_FILE=/kept\n", "kept": "old\n"}
    lab.begin("dhcpv4", url, flash=kept, values={"/zerotouch/config": {"maxDownloadSize": 1_000_000}}, CONFIGFETCH=1)
    wait_for(lambda: lab.messages(*DOWNLOAD_ENDS)[9:], "ten failures")
    assert lab.flash() == kept
    lab.wait_reload()
    assert [text.partition("500/redirect")[2] for text in lab.messages(*DOWNLOAD_ENDS)] == [
        ". Error: Failure when receiving data from the peer", *[". Error: Transferred a partial file"] * 2, REFUSED,
        REFUSED, ". Error: the file is larger than the limit of 1000000 bytes", *[". Error: Zero bytes read"] * 2,
        *[" after 1 seconds"] * 2, REFUSED, REFUSED]
    assert lab.flash() == {"zerotouch-config": GUARD + kept["zerotouch-config"], "kept": BODY.decode()}


NOWHERE = {  # boot files that lead there, and how their download fails, if there is any
    "http://192.0.2.1/c": " after 1 seconds",
    "http://nowhere.example/c": ". Error: Couldn't resolve host name",
    "http://10.0.1.1": REFUSED,
    "http://10.0.1.1/" + "x" * 150: REFUSED,
    "http://10.0.1.1/two words": MALFORMED,
    "HTTP://10.0.1.1/config": None,
    "config": None,
    "tftp://10.0.1.1/missing": ". Error: TFTP: File Not Found",
    "ftp://10.0.1.1/missing": ". Error: Remote file not found",
    "ftp://nobody:bad@10.0.1.1/config": ". Error: Login denied",
}


def test_boot_files_that_lead_nowhere_are_tried_again(lab):
    def failures(boot_file):
        """Of the first attempt with this boot file, once it has ended."""
        said = "\n".join(lab.messages("ZTP_DHCPv4_SUCCESS", *DOWNLOAD_ENDS, "ZTP_RETRY"))
        attempt, ended, _ = said.partition(f"Boot File: {boot_file} ]\n")[2].partition("Retrying")
        return [attempt.splitlines()] if ended else None

    lab.begin("dhcpv4", "nowhere", CONFIGFETCH=1)
    for boot_file, why in NOWHERE.items():
        lab.serve("dhcpv4", boot_file)
        shown = boot_file.replace(":bad@", ":***@")
        said = wait_for(lambda: failures(shown), f"an attempt with {shown}")[0]
        assert {text.partition(f" from {shown}")[2] for text in said} == ({why} if why else set()), shown
    assert lab.flash() == {}
    lab.serve("dhcpv4")
    lab.wait_reload()
    wait_for(lambda: json.loads(lab.host.cli("history", "--json"))[-1]["provisioned"],
             "the success in the history, however soon it comes after a failure")


@pytest.mark.parametrize("state", [state for state in STATES if state != "stateShutdown"])
def test_a_run_is_disabled_and_cancelled_in_every_state(lab, state):
    lab.begin_in(state)
    lab.host.cli("disable")
    lab.host.wait_state("stateInit")
    wait_for(lambda: lab.found() == FOUND, "all to be as it was found")
    lab.wait_quiet()
    assert (lab.flash(), lab.host.reload_requested()) == ({}, [])
    lab.host.cli("enable")
    lab.host.wait_state(state)
    lab.host.cli("cancel")
    lab.wait_reload()
    assert lab.flash() == {"zerotouch-config": GUARD}
    assert "scenario" in STATES[state] or "DHCPRELEASE(p1)" in lab.processes.log("dnsmasq").read_text()


def test_the_longest_run_time_ends_in_a_reload_after_which_all_starts_again(lab):
    lab.begin(None, values={"/zerotouch/config": {"maxRunTime": 0}}, DHCLIENTQUERY=0.2)
    lab.wait_reload()
    assert lab.flash() == {}
    (lab.host.flash / "zerotouch-config").write_text("DISABLE=nextreload\n")  # which is none of our words
    lab.host.boot_again()
    assert lab.host.get("/zerotouch/config/enabled") is True
