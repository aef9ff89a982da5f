   Domain Name: EXAMPLE.COM
   Registry Domain ID: 2336799_DOMAIN_COM-DEMO
   Registrar WHOIS Server: whois.registrar.example
   Registrar URL: http://www.registrar.example
   Updated Date: 2023-08-14T07:01:38Z
   Creation Date: 1995-08-14T04:00:00Z
   Registry Expiry Date: 2030-08-13T04:00:00Z
   Registrar: Demonstration Registrar Services
   Registrar IANA ID: 9999
   Registrar Abuse Contact Email: abuse@registrar.example
   Registrar Abuse Contact Phone: +1.5555550100
   Domain Status: clientDeleteProhibited https://status.example/#clientDeleteProhibited
   Domain Status: clientTransferProhibited https://status.example/#clientTransferProhibited
   Domain Status: clientUpdateProhibited https://status.example/#clientUpdateProhibited
   Name Server: A.IANA-SERVERS.NET
   Name Server: B.IANA-SERVERS.NET
   DNSSEC: signedDelegation
   DNSSEC DS Data: 370 13 2 BE74359954660069D5C63D200C39F5603827D7DD02B56F120EE9F3A86764247C
>>> Last update of whois database: 2024-05-02T09:12:44Z <<<

For more information on the status codes, please visit https://status.example/

NOTICE: The expiration date shown in this record is the date the registrar's
sponsorship of the domain name registration in the registry is currently set
to expire. It does not necessarily show the end of the holder's rights.

TERMS OF USE: This demonstration directory is run by the Quorvel project for trying the program on a local machine. Its records are invented for the purpose; every name, street, telephone number and address in them is made up or reserved for documentation, and none of them describes a real holder. You may query it as often as you like, and you may copy what it answers. Nothing here is kept about who asked: the server forgets each query as soon as it has answered it. Should a record look like one of a real registry, that is on purpose, so that the program shows an answer the way it would show a real one; the likeness ends there. Records are served as they are stored, byte for byte, with their own line ends, their own character set and, in one case, their own control characters, so that each can be checked against what the list in the program shows. The directory has no rate limit and no access control, because it listens on the loopback address only and answers nobody but the person at this computer. By sending a query you agree to nothing at all; it is a demonstration.
