// What the firmware writes: console lines and the module link of one cycle.
#pragma once

#include <string>

#include "wifi_settings.h"

namespace buoytest {

inline std::string crlf(const std::string& text) { return text + "\r\n"; }

inline std::string leido(const std::string& v) { return "Leido Sensor Temperatura --> " + v + " Grados Centigrados"; }
inline std::string recibido(const std::string& v) {
    return "Recibido de la cola Sensor Temperatura --> " + v + " Grados Centigrados";
}
inline std::string enviado(const std::string& v) { return "Enviado Sensor Temperatura --> " + v + " Grados Centigrados"; }

inline const std::string kOnline = "Output Terminal Online";
inline const std::string kStarting = "Arrancando Sistema Adquisicion Boya ....";
inline const std::string kNoQueue =
    "No se ha podido crear la cola para el intercambio de lecturas sensores entre tareas.";
inline const std::string kNothingQueued = "No se recibe ningun dato de la cola";
inline const std::string kQueueFull = "Error -> No se ha podido a\xC3\xB1" "adir nuevo dato a la cola, aun despues de 10 ticks.";

// Request line, Host header, the empty line, then the line end the command
// driver adds: three CR LF in a row.
inline std::string request(const std::string& target) {
    return crlf("GET " + target + " HTTP/1.1") + crlf(std::string("Host: ") + NERIFON_RELAY_HOST) + crlf("") + crlf("");
}

// Everything one upload cycle sends to the module, for a reading rendered
// with four decimals.
inline std::string upload_cycle(const std::string& value) {
    return std::string("$$$") + crlf(std::string("set wlan key ") + NERIFON_WLAN_KEY) +
           crlf(std::string("join ") + NERIFON_WLAN_SSID) + crlf("set ip proto 18") +
           crlf(std::string("set dns name ") + NERIFON_RELAY_HOST) + crlf("set ip host 0") + crlf("set ip remote 80") +
           crlf("set com remote 0") + crlf("set option format 0") +
           crlf(std::string("open ") + NERIFON_RELAY_HOST + " 8082") +
           request("/quel/rest/stats?nid=480213&ip=192.168.1.8&app=Boya&data=" + value) +
           request("/Tidelog/REST/WebService/SetSensorValueById?id=5&value=" + value) + crlf("close");
}

}  // namespace buoytest
