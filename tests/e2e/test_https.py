"""Updates over HTTPS from nginx, with the tests' own certificate authority in
the Wine prefix's trusted roots (added by certprobe.exe, taken out after), and
servers whose certificates must be refused."""

from __future__ import annotations

import datetime
from pathlib import Path

import pytest
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

from conftest import BUILD, readable_by_everyone
from deployed import NginxTls
from test_update_engine import FULL_RUN, Update, assert_installation_equals_new_release, releases  # noqa: F401

CERTPROBE = BUILD / "windows" / "tests" / "probe" / "certprobe.exe"
CERTIFICATE_REFUSED = 157
NOW = datetime.datetime.now(datetime.timezone.utc)
DAY = datetime.timedelta(days=1)


def certificate(subject: str, issuer_key, issuer_name: x509.Name, key, host: str | None,
                not_before=NOW - DAY, not_after=NOW + 30 * DAY) -> x509.Certificate:
    builder = (x509.CertificateBuilder()
               .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject)]))
               .issuer_name(issuer_name).public_key(key.public_key())
               .serial_number(x509.random_serial_number()).not_valid_before(not_before).not_valid_after(not_after))
    if host:
        builder = builder.add_extension(x509.SubjectAlternativeName([x509.DNSName(host)]), critical=False)
    else:
        builder = builder.add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
    return builder.sign(issuer_key, hashes.SHA256())


class Authority:
    """A certificate authority of the tests, and server certificates it issues."""

    def __init__(self, folder: Path, name: str):
        self.folder, self.key = folder, ec.generate_private_key(ec.SECP256R1())
        self.name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, f"morvex tests {name}")])
        self.certificate = certificate(f"morvex tests {name}", self.key, self.name, self.key, None)
        self.der = folder / f"{name}.der"
        self.der.write_bytes(self.certificate.public_bytes(serialization.Encoding.DER))

    def issue(self, name: str, host: str, **validity) -> tuple[Path, Path]:
        """The PEM files of a server certificate for `host` and its key."""
        key = ec.generate_private_key(ec.SECP256R1())
        issued = certificate(host, self.key, self.name, key, host, **validity)
        pem, key_pem = self.folder / f"{name}.pem", self.folder / f"{name}.key"
        pem.write_bytes(issued.public_bytes(serialization.Encoding.PEM))
        key_pem.write_bytes(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                              serialization.NoEncryption()))
        return pem, key_pem


@pytest.fixture
def trusted(wine, tmp_path) -> Authority:
    """The tests' authority, trusted by the Wine prefix for the test's time."""
    authority = Authority(tmp_path, "authority")
    assert wine.run(CERTPROBE, "add", str(authority.der), timeout=60).returncode == 0
    yield authority
    assert wine.run(CERTPROBE, "remove", str(authority.der), timeout=60).returncode == 0


def serve_tls(tmp_path: Path, update_root: Path, certificate_files: tuple[Path, Path]) -> NginxTls:
    return NginxTls(update_root, tmp_path / "nginx-tls", *certificate_files).start()


def test_an_https_update_installs_byte_for_byte(wine, tmp_path, releases, trusted):  # noqa: F811
    update = Update(tmp_path, releases, tmp_path / "served")
    readable_by_everyone(tmp_path / "served")
    server = serve_tls(tmp_path, tmp_path / "served", trusted.issue("localhost", "localhost"))
    try:
        wine.environment["MORVEX_TEST_HOST"] = "localhost"
        assert update.run(wine, "https://", server.port) == FULL_RUN
    finally:
        del wine.environment["MORVEX_TEST_HOST"]
        server.stop()
    assert_installation_equals_new_release(update)
    assert all(" 200 " in line or " 206 " in line or " 404 " in line for line in server.log_lines())


@pytest.mark.parametrize("case", ["an unknown authority", "an expired certificate", "another name"])
def test_a_certificate_that_cannot_be_verified_is_refused_and_nothing_changes(wine, tmp_path, releases, trusted,  # noqa: F811
                                                                              case):
    update = Update(tmp_path, releases, tmp_path / "served")
    readable_by_everyone(tmp_path / "served")
    before = update.installation_files()
    files = {"an unknown authority": lambda: Authority(tmp_path, "stranger").issue("stranger", "localhost"),
             "an expired certificate": lambda: trusted.issue("expired", "localhost", not_before=NOW - 30 * DAY,
                                                             not_after=NOW - DAY),
             "another name": lambda: trusted.issue("other", "updates.example")}[case]()
    server = serve_tls(tmp_path, tmp_path / "served", files)
    try:
        wine.environment["MORVEX_TEST_HOST"] = "localhost"
        assert update.run(wine, "https://", server.port)[-1] == CERTIFICATE_REFUSED
    finally:
        del wine.environment["MORVEX_TEST_HOST"]
        server.stop()
    assert update.installation_files() == before
    assert not [line for line in server.log_lines() if '"GET ' in line], "a request went out"


def test_an_http_server_that_moved_to_https_still_updates(wine, tmp_path, releases, trusted, http_server):  # noqa: F811
    update = Update(tmp_path, releases, tmp_path / "served")
    readable_by_everyone(tmp_path / "served")
    server = serve_tls(tmp_path, tmp_path / "served", trusted.issue("localhost", "localhost"))
    http_server.faults.moved_to = f"https://localhost:{server.port}"
    try:
        assert update.run(wine, "http://", http_server.port) == FULL_RUN
    finally:
        server.stop()
    assert_installation_equals_new_release(update)
    # Every request was asked over HTTP first, then answered over HTTPS.
    assert len([line for line in server.log_lines() if " 200 " in line]) >= 2
    assert all(path in [line.split('"')[1].split()[1] for line in server.log_lines()] for path in http_server.requests
               if not path.endswith((".sources", ".sources.sig")))
